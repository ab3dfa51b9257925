#!/usr/bin/env bash
# The logo as a kitty graphics image in a real terminal: Debian's kitty
# under Xvfb runs the program against the simulator; a screenshot of the X
# screen must show the whole logo's green frame at the window's corner (the
# first picture is sent whole, each later stage as edits of it), and a key
# must bring the text screen back in place of it.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/xtermlib.sh"

command -v kitty > /dev/null || skip "no kitty"

start_xvfb 1024x768

start_sim
ini_serial "FRONTEND TERMINAL"  # the terminal, not a window of its own on this display
start_kitty -o initial_window_width=80c -o initial_window_height=30c -o font_size=10 sh -c "$(progline)"

# The frame fills the image but for its last 26 lines (y 8 to 323 of 350)
# and its last 9 columns: the green box is as wide as 631 / 640 of the image
# and starts within a few pixels of the window's corner (where kitty puts
# its window is its own affair).
corner() {
  local win
  win=$(xdotool search --pid "$TERMINAL_PID" 2> /dev/null | head -1)
  [ -n "$win" ] && xdotool getwindowgeometry --shell "$win" 2> /dev/null | sed -n 's/^[XY]=//p' | tr '\n' ' '
}
box=
end=$(( $(date +%s%N) + 30000000000 ))
while :; do
  box=$(boxes)
  read -r l t r b _ <<< "$box"
  read -r wx wy <<< "$(corner)"
  if [ -n "${wy:-}" ] && [ "$l" -ge "$wx" ] && [ "$l" -le $(( wx + 4 )) ] && [ "$t" -ge "$wy" ] &&
     [ "$t" -le $(( wy + 30 )) ] && [ $(( r - l )) -ge 400 ]; then
    # Whole: the frame is about 315 / 631 * (4 / 3 * 350 / 480) as high as wide.
    ratio=$(( 1000 * (b - t) / (r - l) ))
    [ "$ratio" -ge 300 ] && [ "$ratio" -le 700 ] && break
  fi
  terminal_alive
  [ "$(date +%s%N)" -lt "$end" ] || fail "no whole green frame at the window's corner ${wx:-?},${wy:-?} (green, blue boxes: $box)"
  sleep 0.2
done

# A key: the main screen (blue, no green) takes the picture's place.
find_window
# Keys through the X server's test extension to the focused window.
xdotool windowfocus --sync "$WID" 2> /dev/null
xdotool key space
# The main screen's blue from the window's corner on, and no green left.
end=$(( $(date +%s%N) + 10000000000 ))
while :; do
  box=$(boxes)
  read -r gl _ _ _ l t r b <<< "$box"
  [ "$gl" = -1 ] && [ "$l" -ge "$wx" ] && [ "$l" -le $(( wx + 4 )) ] && [ $(( r - l )) -ge 400 ] && break
  [ "$(date +%s%N)" -lt "$end" ] || fail "no main screen in place of the logo (green, blue boxes: $box)"
  sleep 0.2
done
xdotool key x
wait_ended
echo "graphics in kitty: ok"
