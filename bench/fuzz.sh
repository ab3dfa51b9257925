#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and
# runs each for RUNS inputs (default 10 million).  Usage: bench/fuzz.sh [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
targets=$(grep -ho 'qmx_fuzz([a-z0-9_]*' "$here/tests/fuzz/CMakeLists.txt" | sed 's/qmx_fuzz(/fuzz_/' | grep -v '^fuzz_name$')
cmake --build "$here/build-fuzz" -j "$(nproc)" --target $targets
for t in $targets; do
  echo "== $t: $runs inputs"
  dict=()
  [ -f "$here/tests/fuzz/${t#fuzz_}.dict" ] && dict=(-dict="$here/tests/fuzz/${t#fuzz_}.dict")
  "$here/build-fuzz/tests/fuzz/$t" -runs="$runs" -max_len=4096 "${dict[@]}" 2>&1 | tail -n 3
done
