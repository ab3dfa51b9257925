#!/usr/bin/env bash
# The logo as a sixel picture in a real terminal: Debian's xterm as a VT340
# under Xvfb runs the program against the simulator; a screenshot of the X
# screen must show the logo's green frame where the picture lies, and a key
# must bring the text screen back in place of it.
. "$(dirname "$0")/lib.sh"

XTERM_PID=
stop_x() {
  local p
  for p in $XTERM_PID $XVFB_PID; do
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 40); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  XTERM_PID= XVFB_PID=
}
# The simulator is ended hard: it may be left talking to a line whose
# program died with the terminal. A simulator already gone fails the kill,
# which under set -e would end this trap before its clean-up, and make a
# passed test fail.
trap 'stop_x; [ -z "$SIM_PID" ] || kill -9 "$SIM_PID" 2> /dev/null || true; cleanup' EXIT

command -v xterm > /dev/null || skip "no xterm"

start_xvfb 1024x768

start_sim
ini_serial "FRONTEND TERMINAL"
# 80 x 25 cells of 10 x 20 pixels; the text area starts at (3, 3) of the X
# screen. The picture is 640 x 480 at its corner, the 350 lines stretched.
xterm -ti vt340 -fn 10x20 -geometry 80x25+0+0 -e sh -c "cd '$WORK' && '$QMXDESK'; echo \$? > '$WORK/exit'" \
  > "$WORK/xterm.out" 2>&1 &
XTERM_PID=$!

# The boxes of the picture's green (0, 170, 0, its own colour register) and
# of the text screen's blue (the terminal's own, 0, 0, 238 in xterm) pixels
# of a screenshot: "l t r b l t r b", -1 for a colour not seen.
boxes() {
  import -window root -depth 8 "rgb:$WORK/shot.rgb" 2> "$WORK/import.err" || { echo "no screenshot"; return 0; }
  perl -e '
    local $/; open my $f, "<", $ARGV[0] or exit; binmode $f; my $d = <$f>;
    my @b = ([1e9, 1e9, -1, -1], [1e9, 1e9, -1, -1]);
    my $n = length($d) / 3;
    for (my $i = 0; $i < $n; ++$i) {
      my ($R, $G, $B) = unpack("C3", substr($d, 3 * $i, 3));
      next unless $R < 20;
      my $k = ($B < 20 && $G > 160 && $G < 180) ? 0 : ($G < 20 && $B > 150) ? 1 : -1;
      next if $k < 0;
      my ($x, $y) = ($i % 1024, int($i / 1024));
      my $c = $b[$k];
      $c->[0] = $x if $x < $c->[0]; $c->[1] = $y if $y < $c->[1];
      $c->[2] = $x if $x > $c->[2]; $c->[3] = $y if $y > $c->[3];
    }
    print join(" ", map { $_->[2] < 0 ? (-1, -1, -1, -1) : @$_ } @b), "\n";' "$WORK/shot.rgb"
}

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
  kill -0 "$XTERM_PID" 2>/dev/null || fail "xterm ended: $(cat "$WORK/xterm.out")"
  [ "$(date +%s%N)" -lt "$end" ] || fail "no green frame where expected (green, blue boxes: $box)"
  sleep 0.2
done

# A key: the main screen (blue, no green) takes the picture's place.
win=$(xdotool search --pid "$XTERM_PID" 2>/dev/null | head -1)
[ -n "$win" ] || fail "the xterm window was not found"
# Keys through the X server's test extension to the focused window (xterm
# ignores synthetic key events).
xdotool windowfocus --sync "$win" 2> /dev/null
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
end=$(( $(date +%s%N) + 10000000000 ))
until [ -s "$WORK/exit" ] || ! kill -0 "$XTERM_PID" 2>/dev/null; do
  [ "$(date +%s%N)" -lt "$end" ] || fail "the program did not end"
  sleep 0.1
done
echo "graphics in xterm: ok"
