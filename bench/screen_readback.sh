#!/usr/bin/env bash
# Instructions of the program inside readdatablk during a 2 x 5201-point
# block read-back with the main screen on a terminal, counted by callgrind on
# bench_screen_readback. An unchanged screen must cost nothing to present.
# Usage: bench/screen_readback.sh [BUILD-DIR] [BAUD]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
baud=${2:-9600}
bin=$build/bench/bench_screen_readback
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='readdatablk()' \
  "$bin" "$baud" > "$out/stdout" 2> "$out/log"
cat "$out/stdout"
ir=$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
pres=$(callgrind_annotate --inclusive=yes "$out/cg" 2>/dev/null |
  awk '/frontpresent/ && !done { gsub(",", "", $1); print $1; done = 1 }')
echo "readdatablk: ${ir} instructions, of which presenting the screen ${pres:-0}"
