#!/usr/bin/env bash
# Instructions of the terminal pictures of the graph, counted by callgrind on
# bench_graph_termrender (80 x 30 cells of 8 x 16 pixels, 5201 points with
# grid and crosses): the logo, the whole graph, the menu bar written again
# unchanged and one marker step, as sixel, kitty and symbols; with the bytes
# each sends.
# Usage: bench/graph_termbytes.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$build/bench/bench_graph_termrender
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
total() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'; }
for kind in sixel kitty symbols; do
  line=
  for phase in logo picture menu step; do
    valgrind --tool=callgrind --callgrind-out-file="$out/$kind.$phase" \
      --toggle-collect='measured(*' \
      "$bin" "$kind" "$phase" > "$out/bytes" 2> "$out/log"
    line="$line, $phase $(total "$out/$kind.$phase")"
  done
  printf '%s instructions:%s\n' "$kind" "${line#,}"
  sed 's/^/  /' "$out/bytes"
done
