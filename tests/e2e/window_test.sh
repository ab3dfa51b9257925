#!/usr/bin/env bash
# The window front end under a real X server (Xvfb) against the simulator:
# keys typed with xdotool walk the main menu and open and leave a dialog,
# the window's pixels are read back with ImageMagick at cells computed from
# the layout, closing the window with unsaved data asks the Exit question,
# and FRONTEND AUTO picks the window under X and the terminal without it.
. "$(dirname "$0")/lib.sh"

trap 'stop_x; cleanup' EXIT
start_xvfb
. "$(dirname "$0")/windowlib.sh"

start_sim
ini_serial "FRONTEND WINDOW"
export TERMINAL=xterm SHELL=/bin/sh
start_window
pass_logo
# The title row: yellow letters on blue; the frame's corner on blue; the
# selection bar on Communications (row 14) black under grey letters.
[ "$(cellcolours 1 1 | tr '\n' ' ')" = "$blue #5555FF " ] || fail "frame corner: $(cellcolours 1 1)"
wait_cell 14 15 "$black $grey"
# Down moves the bar to row 15; ENTER opens the channel dialog over the panel
# (its corner at row 10, column 25), ESC leaves it.
xdotool key Down
wait_cell 15 15 "$black $grey"
wait_cell 14 15 "$black $grey"
wait_cell 11 40 "$cyan"
xdotool key Return
wait_cell 11 40 "$grey"
xdotool key Escape
wait_cell 11 40 "$cyan"

# F12 writes the screen as a PNG in the data folder: the text screen with
# its 8 x 16 glyphs, 640 x 400.
xdotool key F12
end=$(( $(date +%s) + 15 ))
until ls "$WORK"/qmx-*.png > /dev/null 2>&1; do [ "$(date +%s)" -lt "$end" ] || fail "F12 wrote no PNG"; sleep 0.1; done
[ "$(identify -format '%w %h' "$WORK"/qmx-*.png)" = "640 400" ] || fail "F12: $(identify "$WORK"/qmx-*.png)"

# Shell: the user's terminal emulator runs the shell; when it ends, the
# window shows the main screen again.
before=$(xdotool search --class xterm 2>/dev/null | wc -l || true)
xdotool key h
end=$(( $(date +%s) + 15 ))
until [ "$(xdotool search --class xterm 2>/dev/null | wc -l || true)" -gt "$before" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "no terminal emulator came up for the shell"
  sleep 0.1
done
wait_cell 11 40 "$black"
TERMWIN=$(xdotool search --class xterm | tail -1)
timeout 10 xdotool windowfocus --sync "$TERMWIN" || fail "the shell's terminal never took the focus"
xdotool type --delay 20 "exit"
xdotool key Return
end=$(( $(date +%s) + 15 ))
while [ "$(xdotool search --class xterm 2>/dev/null | wc -l || true)" -gt "$before" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "the shell's terminal did not end"
  sleep 0.1
done
timeout 10 xdotool windowfocus --sync "$WID" || fail "the window never took the focus back"
wait_cell 11 40 "$cyan"

# A run makes data that were never saved; closing the window then asks.
xdotool key a
# "Ready to start" is up once the instrument is polled after "DSP,,RDY ".
end=$(( $(date +%s) + 15 ))
until received | sed -n '/^DSP,,RDY /,$p' | sed -n 2p | grep -q .; do
  [ "$(date +%s)" -lt "$end" ] || fail "never ready to start: $(received | tail -3)"
  sleep 0.1
done
xdotool key Return
end=$(( $(date +%s) + 20 ))
until received | grep -qxF "ENQ"; do [ "$(date +%s)" -lt "$end" ] || fail "no read-back"; sleep 0.1; done
wait_cell 11 40 "$cyan"

# Display data: its dialog (rows 10 to 21, columns 10 to 60, grey) comes up;
# item 1 shows the graph's 640 x 480 screen at its own scale, the curve
# (light red) inside the blue plot area. ESC leaves the graph for the
# dialog, ESC again the dialog. Each key waits for the screen it is meant
# for, so that none is left over for the Exit question below.
xdotool type d
wait_cell 15 12 "$grey"
xdotool type 1
wait_curve
xdotool key Escape
wait_cell 15 12 "$grey"
xdotool key Escape
wait_cell 11 40 "$cyan"
close_window
# The question's box covers the panel's left edge (row 10, column 5).
wait_cell 10 5 "$blue $grey"
xdotool key n
wait_cell 10 5 "$cyan $white"
[ -s "$WORK/exit" ] && fail "the program ended after NO"
close_window
wait_cell 10 5 "$blue $grey"
xdotool key y
for _ in $(seq 100); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 0 ] || fail "exit status after closing: $(cat "$WORK/exit" 2>/dev/null)"
grep -q "^FRONTEND WINDOW" "$WORK/QMXDESK.INI" || fail "settings file not written at close"

# AUTO under X is the window. SIGTERM (a logout) ends it with the settings
# written, as Exit writes them, even while it waits for the Shell's terminal.
ini_serial "FRONTEND AUTO"
start_window
grep -q "^MEMORY" "$WORK/QMXDESK.INI" && fail "the test's settings file has a MEMORY line"
polls=$(received | grep -cxF "STB,3" || true)
for _ in $(seq 10); do
  xdotool key space
  sleep 1
  [ "$(received | grep -cxF "STB,3" || true)" -gt "$polls" ] && break
done
before=$(xdotool search --class xterm 2>/dev/null | wc -l || true)
xdotool key h
end=$(( $(date +%s) + 15 ))
until [ "$(xdotool search --class xterm 2>/dev/null | wc -l || true)" -gt "$before" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "no terminal emulator came up for the shell"
  sleep 0.1
done
pid=$(pgrep -P "$PROG_PID" -x qmxdesk) || fail "no qmxdesk process"
kill -TERM "$pid"
for _ in $(seq 100); do [ -s "$WORK/exit" ] && break; sleep 0.1; done
[ "$(cat "$WORK/exit" 2>/dev/null)" = 143 ] || fail "SIGTERM: exit status $(cat "$WORK/exit" 2>/dev/null)"
grep -q "^MEMORY 0" "$WORK/QMXDESK.INI" || fail "SIGTERM: settings file not written"

# AUTO without a display is the terminal; WINDOW without one ends with a
# clear message.
ini_serial "FRONTEND AUTO"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
keys x
[ "$(wait_exit)" = 0 ] || fail "AUTO in the terminal: exit status"
ini_serial "FRONTEND WINDOW"
set +e
(cd "$WORK" && env -u DISPLAY -u WAYLAND_DISPLAY "$QMXDESK" > "$WORK/out" 2> "$WORK/err" < /dev/null)
status=$?
set -e
[ "$status" = 1 ] || fail "WINDOW without a display: status $status"
grep -qF "no display" "$WORK/err" || fail "WINDOW without a display: $(cat "$WORK/err")"
echo "window test passed"
