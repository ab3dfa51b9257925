#!/usr/bin/env bash
# FRONTEND AUTO under a display (Xvfb): started from a terminal (a tmux pane,
# DISPLAY set) the program stays in it; started with no terminal it opens its
# window. --window and --terminal choose for one start and the setting is
# written back as it was; --desktop works in ~/QMXDESK, made when missing.
. "$(dirname "$0")/lib.sh"

trap 'stop_x; cleanup' EXIT
start_xvfb
. "$(dirname "$0")/windowlib.sh"
start_sim

# Starts qmxdesk with the arguments in an 80 x 25 pane of $WORK with the
# display in its environment (and the extra environment in $PANE_ENV).
start_pane() {
  rm -f "$WORK/exit"
  tm new-session -d -s qmx -x 80 -y 25 -c "$WORK" \
    "env DISPLAY='$DISPLAY' ${PANE_ENV:-} QMXSIM_GPIB_SOCKET='$WORK/gpib.sock' TERM=tmux-256color '$QMXDESK' $*; echo \$? > '$WORK/exit'; sleep 600"
  tm set-option -t qmx status off > /dev/null
}
windows() { xdotool search --name '^QMXDESK$' 2>/dev/null | wc -l || true; }
# The window's id, focus and the text screen's place in it, as start_window
# finds them for a window the test did not start itself.
window_geometry() {
  WID=$(xdotool search --name '^QMXDESK$' | head -1)
  timeout 10 xdotool windowfocus --sync "$WID" || fail "the window never took the focus"
  eval "$(xdotool getwindowgeometry --shell "$WID")"
  S=$(( WIDTH / 640 < HEIGHT / 400 ? WIDTH / 640 : HEIGHT / 400 ))
  OX=$(( (WIDTH - 640 * S) / 2 ))
  OY=$(( (HEIGHT - 400 * S) / 2 ))
}

# In the pane: past the logo to the main screen, then Exit; no window came.
terminal_run() {
  local what=$1
  wait_for "Press any key to continue..." 20
  [ "$(windows)" = 0 ] || fail "$what: a window came up"
  keys Space
  wait_for "QMX7300 : program QMXDESK"
  keys x
  [ "$(wait_exit)" = 0 ] || fail "$what: exit status"
  stop_prog
}

ini_serial "FRONTEND AUTO"
start_pane
terminal_run "AUTO from a terminal"
grep -q "^FRONTEND AUTO" "$WORK/QMXDESK.INI" || fail "AUTO from a terminal: setting not kept"

ini_serial "FRONTEND WINDOW"
start_pane --terminal
terminal_run "--terminal over WINDOW"
grep -q "^FRONTEND WINDOW" "$WORK/QMXDESK.INI" || fail "--terminal changed the setting: $(grep FRONTEND "$WORK/QMXDESK.INI")"

# No terminal on standard input or output: the window.
ini_serial "FRONTEND AUTO"
start_window < /dev/null
pass_logo
close_window
for _ in $(seq 100); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 0 ] || fail "AUTO with no terminal: exit status $(cat "$WORK/exit" 2>/dev/null)"

# --window from a terminal: the window, the pane waits; AUTO is kept.
start_pane --window
end=$(( $(date +%s) + 20 ))
until [ "$(windows)" -gt 0 ]; do [ "$(date +%s)" -lt "$end" ] || fail "--window: no window"; sleep 0.1; done
window_geometry
pass_logo
shows "Press any key" && fail "--window drew in the terminal"
close_window
[ "$(wait_exit)" = 0 ] || fail "--window: exit status"
stop_prog
grep -q "^FRONTEND AUTO" "$WORK/QMXDESK.INI" || fail "--window changed the setting"

# --desktop: the folder QMXDESK of the home folder, made when missing, holds
# the settings written at Exit; the current folder is left alone.
mkdir "$WORK/home"
rm -f "$WORK/QMXDESK.INI"
PANE_ENV="HOME='$WORK/home'" start_pane --desktop --terminal
terminal_run "--desktop"
[ -f "$WORK/home/QMXDESK/QMXDESK.INI" ] || fail "--desktop: no ~/QMXDESK/QMXDESK.INI: $(ls -R "$WORK/home")"
[ -e "$WORK/QMXDESK.INI" ] && fail "--desktop wrote the settings in the folder it was started in"
# A home folder where the folder cannot be made: named, status 1, no screen.
rm -r "$WORK/home/QMXDESK"
chmod a-w "$WORK/home"
if [ ! -w "$WORK/home" ]; then
  set +e
  (cd "$WORK" && HOME="$WORK/home" "$QMXDESK" --desktop < /dev/null > "$WORK/out" 2> "$WORK/err")
  status=$?
  set -e
  [ "$status" = 1 ] || fail "--desktop in a read-only home: status $status"
  grep -qF "qmxdesk: cannot work in $WORK/home/QMXDESK: Permission denied" "$WORK/err" ||
    fail "--desktop in a read-only home: $(cat "$WORK/err")"
  [ -s "$WORK/out" ] && fail "--desktop in a read-only home wrote to standard output"
fi
chmod u+w "$WORK/home"
echo "front end choice: ok"
