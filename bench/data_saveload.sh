#!/usr/bin/env bash
# Instructions per data line of savedata and of loaddata, counted by callgrind
# on bench_data_saveload (5201 lines, both channels, drift on both).
# Targets: at most 1,200 per line for the save, 1,700 for the load.
# Usage: bench/data_saveload.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$build/bench/bench_data_saveload
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
lines=5201
for op in save load; do
  target=$([ "$op" = save ] && echo 1200 || echo 1700)
  valgrind --tool=callgrind --callgrind-out-file="$out/$op" --toggle-collect="${op}data()" "$bin" "$op" > /dev/null 2> "$out/log"
  ir=$(callgrind_annotate "$out/$op" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
  awk -v op="$op" -v ir="$ir" -v n="$lines" -v t="$target" 'BEGIN { printf "%sdata: %d instructions for %d lines, %.0f per line (target <= %d)\n", op, ir, n, ir / n, t }'
done
