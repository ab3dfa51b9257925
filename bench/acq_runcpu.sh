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

. "$here/bench/cpulib.sh"
measure() { cpu_measure "$1" "$secs" 1; }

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
