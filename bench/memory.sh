#!/usr/bin/env bash
# Peak memory (VmHWM) of qmxdesk with 2 x 5201 points and the graph open, in
# each front end against the simulator: a data file of points 0 to 5200 on
# both channels loaded by Save/Load data (< LOAD >), then Display data, item 1,
# and the figure read once the picture is drawn and the program has gone
# quiet. Targets: below 10 MB in the terminal, 18 MB in the window.
#  - terminal: tmux (80 x 30), the picture in symbols;
#  - sixel: xterm -ti vt340 under Xvfb (skipped without xterm);
#  - window: the window front end under Xvfb.
# A part whose tools are missing (tmux; Xvfb, xdotool, ImageMagick; xterm)
# prints "SKIP: why" in place of its figure, and the status is then 77.
# QMX_SMAPS=FILE keeps the window's /proc/PID/smaps as the figure is read,
# to see which mappings the memory is in.
# Usage: bench/memory.sh [terminal|sixel|window...]   (default: all three)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export QMXDESK=${QMXDESK:-$here/build/qmxdesk} QMXSIM=${QMXSIM:-$here/build/sim/qmxsim}
export QMXGPIBLIB=${QMXGPIBLIB:-$here/build/sim/libqmxgpib.so}
. "$here/tests/e2e/lib.sh"
. "$here/bench/cpulib.sh"
which=" ${*:-terminal sixel window} "
skipped=0
# Whether the part is asked for and its tools are there; a SKIP line if not.
part() {
  local name=$1 tool
  shift
  [[ $which == *" $name "* ]] || return 1
  for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
      echo "SKIP: $tool is not installed (the $name figure)"
      skipped=1
      return 1
    fi
  done
}

# Every process started here is ended by its own id.
XPROG='' XTERM_PID=''
stop_x() {
  local p
  for p in $XPROG $XTERM_PID $XVFB_PID; do kill "$p" 2> /dev/null || true; wait "$p" 2> /dev/null || true; done
  XPROG='' XTERM_PID='' XVFB_PID=''
}
trap 'stop_x; stop_all; rm -rf "$WORK"' EXIT

# The data file: 5201 points under a hand-written header (the most a file
# holds).
python3 "$here/bench/bigdatafile.py" "$here/tests/unit/datafiles/BOTH.DAT" "$WORK/BIG.DAT"

# Waits until the process's CPU time has not moved for a second (within
# 30 s): the picture is drawn and presented, the program waits for a key.
wait_quiet() {
  local pid=$1 end=$(( $(date +%s) + 30 )) before now
  before=$(cpu_ticks "$pid")
  while :; do
    sleep 1
    now=$(cpu_ticks "$pid")
    [ "$now" = "$before" ] && return 0
    before=$now
    [ "$(date +%s)" -lt "$end" ] || fail "the program never went quiet"
  done
}
peak() { awk '/^VmHWM/ { print $2 }' "/proc/$1/status"; }
polls() { received | grep -cxF "STB,3" || true; }
setups() { received | grep -cxF "CHA,*" || true; }
# wait_more COUNT BEFORE SECONDS WHAT: waits until COUNT (setups or polls)
# gives more than BEFORE, failing with WHAT after SECONDS.
wait_more() {
  local count=$1 before=$2 end=$(( $(date +%s) + $3 ))
  until [ "$("$count")" -gt "$before" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "$4"
    sleep 0.1
  done
}
# The start-up has set the channels up once more than before.
wait_setup() { wait_more setups "$1" 20 "no start-up"; }
# The main screen has polled the instrument again (it does after a second
# without a key; a dialog does not).
wait_poll() { wait_more polls "$1" 30 "the main screen never polled the instrument"; }

start_sim

# The terminal in tmux: every step waits for its text.
if part terminal tmux; then
  ini_serial
  PANE_ROWS=30 start_prog
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "Display data                  Exit" 20
  keys l
  wait_for "File's name :"
  keys BIG.DAT Tab Tab Enter
  wait_for "File BIG.DAT loaded" 30
  keys Enter
  wait_gone "File's name :"
  keys d
  wait_for "Data display"
  keys 1
  wait_for "for the Menu." 30
  shows "5200  PTS" || fail "the graph does not show the file's points"
  pid=$(prog_pid)
  wait_quiet "$pid"
  echo "peak memory, terminal (tmux, symbols): $(peak "$pid") kB (target < 10240)"
  stop_prog
fi

# Keys by xdotool to the focused window. The main screen is reached from the
# logo, and the file loaded, once the main screen polls again; the keys of
# the load may be typed ahead, as none of its boxes clears the keys typed.
xkeys_load() {
  local n end next
  n=$(polls)
  end=$(( $(date +%s) + 30 )) next=0
  until [ "$(polls)" -gt "$n" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "the main screen never came"
    if [ "$(date +%s)" -ge "$next" ]; then xdotool key space; next=$(( $(date +%s) + 3 )); fi
    sleep 0.1
  done
  n=$(polls)
  xdotool type l
  xdotool type BIG.DAT
  # Its box waits for a key: the main screen polls only after it.
  xdotool key Tab Tab Return Return
  wait_poll "$n"
  xdotool type d
  xdotool type 1
}

# Red pixels of the curve in the plot area of a shot of WINDOW, the graph's
# 640 x 480 screen scaled by G and placed at (X0, Y0).
red_pixels() {
  local win=$1 g=$2 x0=$3 y0=$4
  timeout 10 import -window "$win" "$WORK/shot.png" 2> /dev/null || { echo 0; return 0; }
  convert "$WORK/shot.png" -crop "$((440 * g))x$((240 * g))+$((x0 + 60 * g))+$((y0 + 80 * g))" +repage \
    -fx 'r > 0.8 && g < 0.2 && b < 0.4 ? 1 : 0' -format '%[fx:round(mean*w*h)]' info: 2> /dev/null || echo 0
}
wait_curve_in() {
  local end=$(( $(date +%s) + 30 ))
  until [ "$(red_pixels "$@")" -gt 1000 ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "no curve in the plot area"
    sleep 0.2
  done
}

xtools="Xvfb xdotool import convert"

# The terminal in an xterm that shows sixel pictures, at the top left.
# shellcheck disable=SC2086
if part sixel $xtools xterm; then
  [ -n "$XVFB_PID" ] || start_xvfb
  ini_serial "FRONTEND TERMINAL"
  n=$(setups)
  xterm -ti vt340 -geometry 80x30+0+0 -e sh -c \
    "cd '$WORK' && exec env TERM=xterm QMXGRAPHICS=sixel QMXSIM_GPIB_SOCKET='$WORK/gpib.sock' '$QMXDESK'" \
    > "$WORK/xterm.out" 2>&1 &
  XTERM_PID=$!
  end=$(( $(date +%s) + 20 ))
  until wid=$(xdotool search --onlyvisible --pid "$XTERM_PID" 2> /dev/null | head -1) && [ -n "$wid" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "no xterm window"
    sleep 0.1
  done
  xdotool windowfocus --sync "$wid" > /dev/null 2>&1 || true
  # The program: the xterm's child, once the shell has made way for it.
  pid=
  until [ -n "$pid" ]; do
    for p in $(pgrep -P "$XTERM_PID" || true); do
      [ "$(readlink "/proc/$p/exe" 2> /dev/null)" = "$(readlink -f "$QMXDESK")" ] && pid=$p
    done
    [ "$(date +%s)" -lt "$end" ] || fail "qmxdesk did not start in the xterm"
    sleep 0.1
  done
  wait_setup "$n"
  xkeys_load
  wait_curve_in "$wid" 1 0 0
  wait_quiet "$pid"
  echo "peak memory, terminal (xterm, sixel): $(peak "$pid") kB (target < 10240)"
  kill "$XTERM_PID" 2> /dev/null || true
  wait "$XTERM_PID" 2> /dev/null || true
  XTERM_PID=
fi

# The window.
# shellcheck disable=SC2086
if part window $xtools; then
  [ -n "$XVFB_PID" ] || start_xvfb
  ini_serial "FRONTEND WINDOW"
  n=$(setups)
  (cd "$WORK" && exec env QMXSIM_GPIB_SOCKET="$WORK/gpib.sock" "$QMXDESK" > /dev/null 2> "$WORK/prog.err") &
  XPROG=$!
  end=$(( $(date +%s) + 20 ))
  until wid=$(xdotool search --onlyvisible --name '^QMXDESK$' 2> /dev/null | head -1) && [ -n "$wid" ]; do
    [ "$(date +%s)" -lt "$end" ] || fail "no window came up: $(cat "$WORK/prog.err")"
    sleep 0.1
  done
  timeout 10 xdotool windowfocus --sync "$wid" || fail "the window never took the focus"
  wait_setup "$n"
  echo "peak memory, window with the logo: $(peak "$XPROG") kB"
  xkeys_load
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  g=$(( WIDTH / 640 < HEIGHT / 480 ? WIDTH / 640 : HEIGHT / 480 ))
  wait_curve_in "$wid" "$g" $(( (WIDTH - 640 * g) / 2 )) $(( (HEIGHT - 480 * g) / 2 ))
  wait_quiet "$XPROG"
  echo "peak memory, window (${WIDTH}x${HEIGHT}): $(peak "$XPROG") kB (target < 18432)"
  if [ -n "${QMX_SMAPS:-}" ]; then cp "/proc/$XPROG/smaps" "$QMX_SMAPS"; fi
fi
exit $(( skipped ? 77 : 0 ))
