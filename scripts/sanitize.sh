#!/usr/bin/env bash
# The whole test suite, the real program's end-to-end runs included, built
# with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$here" -B "$here/build-asan" -DQMX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build "$here/build-asan" -j "$jobs"
cd "$here/build-asan"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp":print_suppressions=0 \
  ctest --output-on-failure -j "$jobs" "$@"
