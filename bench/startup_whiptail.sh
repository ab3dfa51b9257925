#!/usr/bin/env bash
# Start-up of qmxdesk against whiptail --msgbox (Debian's whiptail package)
# in one run, on a pseudo-terminal and in tmux: to the main screen with the
# logo skipped by a key, in time (medians, qmxdesk's as a ratio of
# whiptail's, target <= 1) and in instructions counted by callgrind over the
# whole process, start to end (target < 2 x whiptail's); and the start-up
# with the logo drawn whole and its prompt answered (target < 25 M).
# Usage: bench/startup_whiptail.sh [BUILD-DIR] [RUNS]  (401 runs: on a shared
# machine the tmux ratio of 81 runs moved by up to a tenth from one run to
# the next, that of 401 runs by three hundredths)
# Needs: sudo apt-get install whiptail tmux valgrind
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
runs=${2:-401}
for tool in whiptail tmux valgrind callgrind_annotate; do
  command -v "$tool" > /dev/null ||
    { echo "SKIP: $tool is not installed (apt-get install whiptail tmux valgrind)"; exit 77; }
done
drive=$build/bench/bench_startup_whiptail
[ -x "$drive" ] || { echo "no $drive: build $build first" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$drive" times "$build/qmxdesk" "$runs"

# instr WHERE ROLE COMMAND...: the instructions of one start driven as ROLE.
instr() {
  local where=$1 role=$2 f
  shift 2
  f="$out/$where-$role"
  "$drive" once "$where" "$role" -- valgrind -q --tool=callgrind --callgrind-out-file="$f" "$@" > /dev/null
  callgrind_annotate "$f" 2> /dev/null | awk '/PROGRAM TOTALS/ && !done { gsub(",", "", $1); print $1; done = 1 }'
}
for where in pty tmux; do
  q=$(instr "$where" qmxdesk "$build/qmxdesk")
  w=$(instr "$where" whiptail whiptail --msgbox ready 8 40)
  printf 'instructions, %s: qmxdesk %d, whiptail --msgbox %d, ratio %.2f x (target < 2)\n' \
    "$where" "$q" "$w" "$(awk -v q="$q" -v w="$w" 'BEGIN { print q / w }')"
done
printf 'instructions, start-up with the logo and its prompt: %d (target < 25000000)\n' \
  "$(instr pty logo "$build/qmxdesk")"
