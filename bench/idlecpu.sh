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

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  local label=$1 pid t0 c0 c1 t1 hz
  pid=$(pgrep -n -f "^$QMXDESK\$" || pgrep -n qmxdesk)
  hz=$(getconf CLK_TCK)
  c0=$(ticks "$pid"); t0=$(date +%s.%N)
  sleep "$secs"
  c1=$(ticks "$pid"); t1=$(date +%s.%N)
  awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v l="$label" \
    'BEGIN { printf "idle CPU, %s: %.3f %% of one core over %.1f s (target < 0.5 %%)\n", l, 100 * c / hz / (t1 - t0), t1 - t0 }'
}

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
