#!/usr/bin/env bash
# Idle CPU of qmxdesk on its main screen over 30 s, in tmux, first without a
# link and then with the link working against the simulator (polling it).
# Target: below 0.5 % of one core.  Usage: bench/idlecpu.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"
trap 'stop_all; rm -rf "$WORK"' EXIT

. "$here/bench/cpulib.sh"
measure() { cpu_measure "$1" "$secs" 0.5; }

write_ini "COMMODE  4 "
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
measure "no link"
stop_all

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK" 20
measure "link working"
