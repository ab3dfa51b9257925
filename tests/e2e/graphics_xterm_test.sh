#!/usr/bin/env bash
# The logo as a sixel picture in a real terminal: Debian's xterm as a VT340
# under Xvfb runs the program against the simulator; a screenshot of the X
# screen must show the logo's green frame where the picture lies, and a key
# must bring the text screen back in place of it.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/xtermlib.sh"

command -v xterm > /dev/null || skip "no xterm"

start_xvfb 1024x768

start_sim
ini_serial "FRONTEND TERMINAL"
# 80 x 25 cells of 10 x 20 pixels; the text area starts at (3, 3) of the X
# screen. The picture is 640 x 480 at its corner, the 350 lines stretched.
start_xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e sh -c "$(progline)"

# The text screen's blue of boxes is xterm's own (0, 0, 238).
# The frame: x 0 to 630, y 8 to 323 of the 640 x 350 screen, so 3..633 and
# 3 + 11 .. 3 + 444 (the picture rows showing screen rows 8 and 323) on the
# X screen, to a pixel.
near() { [ $(( $1 - $2 )) -le 1 ] && [ $(( $2 - $1 )) -le 1 ]; }
box=
end=$(( $(date +%s%N) + 20000000000 ))
while :; do
  box=$(boxes)
  read -r l t r b _ <<< "$box"
  near "$l" 3 && near "$t" 14 && near "$r" 633 && near "$b" 447 && break
  terminal_alive
  [ "$(date +%s%N)" -lt "$end" ] || fail "no green frame where expected (green, blue boxes: $box)"
  sleep 0.2
done

# A key: the main screen (blue, no green) takes the picture's place.
find_window
# Keys through the X server's test extension to the focused window (xterm
# ignores synthetic key events).
xdotool windowfocus --sync "$WID" 2> /dev/null
xdotool key space
# The main screen's blue spans the 80 x 25 cells: 3..802 by 3..502.
end=$(( $(date +%s%N) + 10000000000 ))
while :; do
  box=$(boxes)
  read -r gl _ _ _ l t r b <<< "$box"
  [ "$gl" = -1 ] && near "$l" 3 && near "$t" 3 && near "$r" 802 && near "$b" 502 && break
  [ "$(date +%s%N)" -lt "$end" ] || fail "no main screen in place of the logo (green, blue boxes: $box)"
  sleep 0.2
done
xdotool key x
wait_ended
echo "graphics in xterm: ok"
