#!/usr/bin/env bash
# Instructions of the start-up logo drawn into the framebuffer, counted by
# callgrind on bench_gfx_logo (target under 5 M).
# Usage: bench/gfx_logo.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out/logo" --toggle-collect='kstlogo()' \
  "$build/bench/bench_gfx_logo" 1 > /dev/null 2> "$out/log"
n=$(callgrind_annotate "$out/logo" 2>/dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }')
printf 'logo into the framebuffer: %d instructions (target < 5000000)\n' "$n"
[ "$n" -lt 5000000 ]
