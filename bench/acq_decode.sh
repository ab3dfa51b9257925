#!/usr/bin/env bash
# Instructions per data line of decodedata, counted by callgrind on
# bench_acq_decode (2 x 5201 lines). Target: at most 1,500 per line.
# Usage: bench/acq_decode.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$build/bench/bench_acq_decode
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='decodedata()' "$bin" 1 > /dev/null 2> "$out/log"
ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
lines=$((2 * 5201))
awk -v ir="$ir" -v n="$lines" 'BEGIN { printf "decodedata: %d instructions for %d lines, %.0f per line (target <= 1500)\n", ir, n, ir / n }'
