#!/usr/bin/env bash
# The 80 x 25 screen in a bigger terminal: Debian's xterm of 90 x 30 cells
# under Xvfb, with a background of its own. The main screen's blue covers
# exactly its 80 x 25 cells; every other cell keeps the terminal's own
# background, in a screenshot of the X screen.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/xtermlib.sh"

command -v xterm > /dev/null || skip "no xterm"
command -v import > /dev/null || skip "no import (imagemagick)"
start_xvfb 1024x768

write_ini "COMPORT1 $WORK/no-such-port" "FRONTEND TERMINAL"
# Cells of 10 x 20 pixels from (3, 3) of the X screen: the text area is
# 3..902 by 3..602, the program's screen 3..802 by 3..502.
start_xterm -fn 10x20 -bg '#123456' -geometry 90x30+0+0 -e sh -c "$(progline)"

# "l t r b" of the main screen's blue (the PC's 0, 0, 170) and the number of
# pixels of the text area outside the program's screen that are not the
# terminal's background.
look() {
  shoot_root_rgb || { echo "-1 -1 -1 -1 -1"; return 0; }
  perl -e '
    local $/; open my $f, "<", $ARGV[0] or exit; binmode $f; my $d = <$f>;
    my @b = (1e9, 1e9, -1, -1); my $other = 0;
    for my $y (3 .. 602) {
      for my $x (3 .. 902) {
        my ($R, $G, $B) = unpack("C3", substr($d, 3 * ($y * 1024 + $x), 3));
        if ($x > 802 || $y > 502) { ++$other unless $R == 0x12 && $G == 0x34 && $B == 0x56; next; }
        next unless $R < 20 && $G < 20 && $B > 150 && $B < 190;
        $b[0] = $x if $x < $b[0]; $b[1] = $y if $y < $b[1];
        $b[2] = $x if $x > $b[2]; $b[3] = $y if $y > $b[3];
      }
    }
    print join(" ", $b[2] < 0 ? (-1, -1, -1, -1) : @b), " $other\n";' "$WORK/shot.rgb"
}

# The logo first (a key while it is drawn skips the rest), then the main screen.
find_window
xdotool windowfocus --sync "$WID" 2> /dev/null
got=
end=$(( $(date +%s%N) + 20000000000 ))
while :; do
  xdotool key space
  got=$(look)
  read -r l t r b other <<< "$got"
  [ "$l" = 3 ] && [ "$t" = 3 ] && [ "$r" = 802 ] && [ "$b" = 502 ] && break
  terminal_alive
  deadline_left "$end" || fail "no main screen on 3..802 x 3..502 (blue box, other pixels: $got)"
  sleep 0.2
done
[ "$other" = 0 ] || fail "$other pixels beyond the 80 x 25 cells are not the terminal's background"
xdotool key x
wait_ended
echo "terminal rows: ok"
