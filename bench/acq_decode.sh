#!/usr/bin/env bash
# Instructions per data line of decodedata, counted by callgrind on
# bench_acq_decode (2 x 5201 lines) in each case: mode 1 with whole numbers
# and with decimals, mode 2 in fast mode, modes 6 and 7, and values with
# decimals padded with blanks in modes 1, 2 fast, 6 and 7. Targets: at most
# 1,500 per line in every case, 700 for the padded values in every mode.
# Usage: bench/acq_decode.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$build/bench/bench_acq_decode
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
lines=$((2 * 5201))
worst=0 padworst=0
for case in whole decimals fast mode6 mode7 padded padfast padmode6 padmode7; do
  valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='decodedata()' "$bin" 1 "$case" > /dev/null 2> "$out/log"
  ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
  per=$((ir / lines))
  [ "$per" -gt "$worst" ] && worst=$per
  [[ $case == pad* ]] && [ "$per" -gt "$padworst" ] && padworst=$per
  printf 'decodedata %-8s: %d instructions for %d lines, %d per line\n' "$case" "$ir" "$lines" "$per"
done
echo "worst case: $worst per line (target <= 1500)"
echo "worst padded case: $padworst per line (target <= 700)"
