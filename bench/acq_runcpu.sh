#!/usr/bin/env bash
# CPU of qmxdesk during a run, in tmux against the simulator at 9600 baud:
# the Ready dialog, the wait for the synchronisation signal and the running
# state (external triggers with synchronisation, 10 triggers a second), then
# the wait for the encoder's index that choosing a mode with an index brings
# (mode 4, the search by hand: the shaft stands still and the mark comes only
# when the simulator is told to give it).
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

keys s
wait_for "Trigger Source Mode"
keys l
wait_for "Inititialization of encoder position"
keys Up
wait_for "MANUAL"
keys Enter
wait_for "QMX is waiting for index or synchronization signal"
measure "waiting for the index"
sim_ctl index > /dev/null
wait_for "Encoder position initialized"
keys Enter
wait_for "Motor motion"
keys Escape
wait_gone "Motor motion"

keys x
wait_for "Last data not saved : exit ?"
keys y
wait_exit > /dev/null
