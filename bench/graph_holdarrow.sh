#!/usr/bin/env bash
# A held arrow on the graph: qmxdesk in tmux (80 x 30) against the simulator,
# the graph of a run with its markers shown, Right sent 30 times a second for
# 5 s as a keyboard's auto-repeat does (ten presses each way in turn). Prints the CPU of qmxdesk meanwhile
# and how long the marker row goes on changing after the last key: keys typed
# ahead are dropped, so the marker stops with the key (target < 0.3 s).
# Usage: bench/graph_holdarrow.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-5}
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"
trap 'stop_all; rm -rf "$WORK"' EXIT
. "$here/bench/cpulib.sh"

start_sim
# 400 triggers 1 ms apart: enough points for the marker to travel.
ini_serial "TRI  1  0  400  1  0  0 "
start_prog
tm resize-window -t qmx -x 80 -y 30 > /dev/null 2>&1 || true
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK" 20
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 60
wait_for "Display data                  Exit"
keys d
wait_for "Data display"
keys 1
wait_for "File: UNTITLED"
keys Enter
wait_for "EXit  Marker"
keys m
wait_for "MARK A:"

pid=$(prog_pid)
hz=$(getconf CLK_TCK)
c0=$(cpu_ticks "$pid"); t0=$(date +%s.%N)
end=$(( $(date +%s%N) + secs * 1000000000 ))
sent=0
# Ten presses one way, ten the other: each burst speeds up from 1 point to
# 19 and covers 100 of the 400 points, so the marker moves until the end.
while [ "$(date +%s%N)" -lt "$end" ]; do
  if [ $(( sent / 10 % 2 )) = 0 ]; then keys Right; else keys Left; fi
  sent=$((sent + 1))
  sleep 0.033
done
c1=$(cpu_ticks "$pid"); t1=$(date +%s.%N)
last=$(date +%s.%N)
prev=$(row 29)
stable=$(date +%s.%N)
while :; do
  sleep 0.02
  now=$(row 29)
  if [ "$now" != "$prev" ]; then prev=$now; stable=$(date +%s.%N); fi
  awk -v s="$stable" -v n="$(date +%s.%N)" 'BEGIN { exit !(n - s > 1) }' && break
done
awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v k="$sent" -v l="$last" -v s="$stable" \
  'BEGIN { printf "held arrow: %d keys in %.1f s, qmxdesk CPU %.1f %% of one core; the marker row settled %.2f s after the last key (target < 0.3 s)\n", k, t1 - t0, 100 * c / hz / (t1 - t0), (s > l ? s - l : 0) }'
echo "marker row: $prev"
