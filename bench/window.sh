#!/usr/bin/env bash
# The window front end under Xvfb against the simulator:
#  - start-up to the first frame of the window, and start-up to the end of
#    the link's start-up exchanges (the simulator's trace shows the channel
#    set-up, the prompt comes next) in the window against the same in the
#    terminal front end in tmux, in the same run (median of RUNS starts each);
#  - peak memory (VmHWM) with the window open and the logo shown;
#  - idle CPU on the main screen with the link polling, over SECONDS
#    (target below 0.5 % of one core).
# Usage: bench/window.sh [SECONDS] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-30}
runs=${2:-5}
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"
. "$here/bench/cpulib.sh"

PROG=
stop_x() {
  [ -n "$PROG" ] && kill "$PROG" 2>/dev/null && wait "$PROG" 2>/dev/null || true
  PROG=
}
trap 'stop_x; [ -n "$XVFB_PID" ] && kill "$XVFB_PID"; stop_all; rm -rf "$WORK"' EXIT
start_xvfb
now() { date +%s%N; }
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# Waits until the trace holds one more channel set-up than `before`.
until_setup() { until [ "$(received | grep -cxF "CHA,*")" -gt "$1" ]; do sleep 0.002; done; }

start_sim
ini_serial "FRONTEND WINDOW"
: > "$WORK/map.times"; : > "$WORK/win.times"
for _ in $(seq "$runs"); do
  before=$(received | grep -cxF "CHA,*" || true)
  t0=$(now)
  (cd "$WORK" && exec env QMXSIM_GPIB_SOCKET="$WORK/gpib.sock" "$QMXDESK" > /dev/null 2>&1) &
  PROG=$!
  # (xdotool's own --sync looks only every half second)
  until xdotool search --onlyvisible --name '^QMXDESK$' > /dev/null 2>&1; do sleep 0.002; done
  echo $(( $(now) - t0 )) >> "$WORK/map.times"
  until_setup "$before"
  echo $(( $(now) - t0 )) >> "$WORK/win.times"
  stop_x
done

ini_serial "FRONTEND TERMINAL"
: > "$WORK/term.times"
for _ in $(seq "$runs"); do
  before=$(received | grep -cxF "CHA,*" || true)
  t0=$(now)
  start_prog
  until_setup "$before"
  echo $(( $(now) - t0 )) >> "$WORK/term.times"
  tm kill-server 2>/dev/null || true
done
map=$(median < "$WORK/map.times")
win=$(median < "$WORK/win.times")
term=$(median < "$WORK/term.times")
awk -v m="$map" 'BEGIN { printf "start-up to the first frame of the window: %.1f ms\n", m / 1e6 }'
awk -v w="$win" -v t="$term" 'BEGIN { printf "start-up to the prompt: window %.1f ms, terminal %.1f ms, ratio %.2f\n", w / 1e6, t / 1e6, w / t }'

# The window with the logo up: peak memory; then the main screen, idle.
ini_serial "FRONTEND WINDOW"
(cd "$WORK" && exec env QMXSIM_GPIB_SOCKET="$WORK/gpib.sock" "$QMXDESK" > /dev/null 2>&1) &
PROG=$!
wid=$(xdotool search --sync --onlyvisible --name '^QMXDESK$' | head -1)
until received | grep -qxF "CHA,*"; do sleep 0.1; done
echo "peak memory with the window and the logo: $(awk '/VmHWM/ { print $2, $3 }' "/proc/$PROG/status")"
xdotool windowfocus --sync "$wid" key space
until [ "$(received | grep -cxF "STB,3")" -ge 1 ]; do sleep 0.1; done
cpu_measure "window, link working" "$secs" 0.5 "$PROG"
