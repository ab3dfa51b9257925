#!/usr/bin/env bash
# The logo as a kitty graphics image in a real terminal: Debian's kitty
# under Xvfb runs the program against the simulator; a screenshot of the X
# screen must show the whole logo's green frame at the window's corner (the
# first picture is sent whole, each later stage as edits of it), and a key
# must bring the text screen back in place of it.
. "$(dirname "$0")/lib.sh"

KITTY_PID=
stop_x() {
  local p
  for p in $KITTY_PID $XVFB_PID; do
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 40); do kill -0 "$p" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  KITTY_PID= XVFB_PID=
}
# The simulator is ended hard: it may be left talking to a line whose
# program died with the terminal. A simulator already gone fails the kill,
# which under set -e would end this trap before its clean-up, and make a
# passed test fail.
trap 'stop_x; [ -z "$SIM_PID" ] || kill -9 "$SIM_PID" 2> /dev/null || true; cleanup' EXIT

command -v kitty > /dev/null || skip "no kitty"

start_xvfb 1024x768

start_sim
ini_serial "FRONTEND TERMINAL"  # the terminal, not a window of its own on this display
LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o initial_window_width=80c -o initial_window_height=30c -o font_size=10 \
  sh -c "cd '$WORK' && '$QMXDESK'; echo \$? > '$WORK/exit'" > "$WORK/kitty.out" 2>&1 &
KITTY_PID=$!

# The boxes of the picture's green (0, 170, 0, its own colour register) and
# of the text screen's blue (the terminal's own blue) pixels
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

# The frame fills the image but for its last 26 lines (y 8 to 323 of 350)
# and its last 9 columns: the green box is as wide as 631 / 640 of the image
# and starts within a few pixels of the window's corner (where kitty puts
# its window is its own affair).
corner() {
  local win
  win=$(xdotool search --pid "$KITTY_PID" 2> /dev/null | head -1)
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
  kill -0 "$KITTY_PID" 2>/dev/null || fail "kitty ended: $(cat "$WORK/kitty.out")"
  [ "$(date +%s%N)" -lt "$end" ] || fail "no whole green frame at the window's corner ${wx:-?},${wy:-?} (green, blue boxes: $box)"
  sleep 0.2
done

# A key: the main screen (blue, no green) takes the picture's place.
win=$(xdotool search --pid "$KITTY_PID" 2>/dev/null | head -1)
[ -n "$win" ] || fail "the kitty window was not found"
# Keys through the X server's test extension to the focused window.
xdotool windowfocus --sync "$win" 2> /dev/null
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
end=$(( $(date +%s%N) + 10000000000 ))
until [ -s "$WORK/exit" ] || ! kill -0 "$KITTY_PID" 2>/dev/null; do
  [ "$(date +%s%N)" -lt "$end" ] || fail "the program did not end"
  sleep 0.1
done
echo "graphics in kitty: ok"
