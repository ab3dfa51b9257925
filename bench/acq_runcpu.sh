#!/usr/bin/env bash
# CPU of qmxdesk during a run, in tmux against the simulator at 9600 baud:
# the Ready dialog, the wait for the synchronisation signal and the running
# state (external triggers with synchronisation, 10 triggers a second).
# Target: below 1 % of one core in each.  Usage: bench/acq_runcpu.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  local label=$1 pid t0 c0 c1 t1 hz
  pid=$(pgrep -n -f "^$QMXDESK\$" || pgrep -n qmxdesk)
  hz=$(getconf CLK_TCK)
  c0=$(ticks "$pid"); t0=$(date +%s.%N)
  sleep "$secs"
  c1=$(ticks "$pid"); t1=$(date +%s.%N)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v l="$label" \
    'BEGIN { printf "run CPU, %s: %.3f %% of one core over %.1f s (target < 1 %%)\n", l, 100 * c / hz / (t1 - t0), t1 - t0 }'
}

start_sim --baud 9600
sim_ctl set ext-rate 10 > /dev/null
sim_ctl set sync-delay off > /dev/null
ini_serial "TRSMODE  7  0  0 "
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK" 20

keys a
wait_for "Ready to start"
measure "Ready"
keys Enter
wait_for "Wait for synchronisation signal"
measure "waiting for the synchronisation"
sim_ctl sync > /dev/null
wait_for "Run in progress"
measure "running"
keys Escape
wait_for "Run broken"
keys Escape
wait_gone "Data acquisition" 120
keys x
wait_for "Last data not saved : exit ?"
keys y
wait_exit > /dev/null
