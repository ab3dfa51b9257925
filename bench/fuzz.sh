#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) into build-fuzz/ and
# runs each for RUNS inputs (default 10 million), or SECONDS at the most when
# given. Each target keeps its corpus in build-fuzz/corpus/<target>/; the
# data file reader starts from the hand-written files of its unit test.
#   bench/fuzz.sh [RUNS] [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-10000000}
secs=${2:-0}
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
targets=$(grep -ho 'qmx_fuzz([a-z0-9_]*' "$here/tests/fuzz/CMakeLists.txt" | sed 's/qmx_fuzz(/fuzz_/' | grep -v '^fuzz_name$')
cmake --build "$here/build-fuzz" -j "$(nproc)" --target $targets
for t in $targets; do
  echo "== $t: $runs inputs${2:+ or $secs s}"
  corpus="$here/build-fuzz/corpus/$t"
  mkdir -p "$corpus"
  extra=()
  [ -f "$here/tests/fuzz/${t#fuzz_}.dict" ] && extra+=(-dict="$here/tests/fuzz/${t#fuzz_}.dict")
  [ "$secs" -gt 0 ] && extra+=(-max_total_time="$secs")
  seeds=()
  [ "$t" = fuzz_datafile ] && seeds=("$here/tests/unit/datafiles")
  (cd "$here/build-fuzz" && "$here/build-fuzz/tests/fuzz/$t" -runs="$runs" -max_len=4096 \
    -artifact_prefix="$here/build-fuzz/$t-" "${extra[@]}" "$corpus" "${seeds[@]}" 2>&1 | grep -E '\bDONE\b|^Done|ERROR|SUMMARY|Test unit written')
done
