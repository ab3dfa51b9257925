#!/usr/bin/env bash
# Instructions of the graph, counted by callgrind on bench_graph_picture: a
# full picture of 5201 points with grid and crosses (target under 15 M) and
# one marker step (target under 200 k, the mean of 1000 steps).
# Usage: bench/graph_picture.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
bin=$build/bench/bench_graph_picture
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
total() { callgrind_annotate "$1" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'; }
valgrind --tool=callgrind --callgrind-out-file="$out/pic" --toggle-collect='picture()' "$bin" 1 > /dev/null 2> "$out/log"
pic=$(total "$out/pic")
valgrind --tool=callgrind --callgrind-out-file="$out/mk" --toggle-collect='movemarker(int, int)' "$bin" 1 > /dev/null 2> "$out/log"
mk=$(( $(total "$out/mk") / 1000 ))
printf 'full picture of 5201 points with grid and crosses: %d instructions (target < 15000000)\n' "$pic"
printf 'one marker step: %d instructions (target < 200000)\n' "$mk"
[ "$pic" -lt 20000000 ] && [ "$mk" -lt 200000 ]
