# Helpers for the tests that run the program in a real terminal (xterm or
# kitty) on an X server of their own, sourced after lib.sh: the terminal's
# start and end, its window, screenshots and the pixels read from them. The
# exit trap ends the terminal, the X server and the simulator.

TERMINAL_PID= TERMINAL_NAME=
# Patient first (a terminal that ends cleanly gives the line back), then hard.
stop_pid() {
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 40); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}
stop_terminal() { [ -z "$TERMINAL_PID" ] || stop_pid "$TERMINAL_PID"; TERMINAL_PID=; }
stop_x() {
  stop_terminal
  [ -z "$XVFB_PID" ] || stop_pid "$XVFB_PID"
  XVFB_PID=
}
# The simulator is ended hard: it may be left talking to a line whose program
# died with the terminal. A simulator already gone fails the kill, which under
# set -e would end this trap before its clean-up, and make a passed test fail.
trap 'stop_x; [ -z "$SIM_PID" ] || kill -9 "$SIM_PID" 2> /dev/null || true; cleanup' EXIT

# The shell line that runs the program in $WORK and leaves its exit status in
# $WORK/exit; words given go before the program (an env command).
progline() { echo "cd '$WORK' && $* '$QMXDESK'; echo \$? > '$WORK/exit'"; }

# Starts xterm or kitty with the arguments given (the command to run in it
# among them, as `sh -c "$(progline)"`); TERMINAL_PID is its process, its own
# output goes to $WORK/xterm.out or $WORK/kitty.out.
start_xterm() {
  rm -f "$WORK/exit"
  TERMINAL_NAME=xterm
  xterm "$@" > "$WORK/xterm.out" 2>&1 &
  TERMINAL_PID=$!
}
start_kitty() {
  rm -f "$WORK/exit"
  TERMINAL_NAME=kitty
  LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE "$@" > "$WORK/kitty.out" 2>&1 &
  TERMINAL_PID=$!
}

# Fails with what the terminal said once it has ended.
terminal_alive() {
  kill -0 "$TERMINAL_PID" 2>/dev/null || fail "$TERMINAL_NAME ended: $(cat "$WORK/$TERMINAL_NAME.out")"
}

# Waits (default 20 s) for the terminal's window to be shown and sets WID;
# with geometry, sets X, Y, WIDTH and HEIGHT of it too.
find_window() {
  local end=$(( $(date +%s%N) + ${1:-20} * 1000000000 ))
  WID=
  until WID=$(xdotool search --onlyvisible --pid "$TERMINAL_PID" 2>/dev/null | head -1) && [ -n "$WID" ]; do
    terminal_alive
    deadline_left "$end" || fail "the $TERMINAL_NAME window was not found"
    sleep 0.05
  done
  [ "${2:-}" != geometry ] || eval "$(xdotool getwindowgeometry --shell "$WID")"
}

# Screenshots: the whole X screen as raw 8-bit RGB in $WORK/shot.rgb, or as
# $WORK/shot.png; the terminal's window (WID) as $WORK/shot.png. Status 1
# when none could be taken.
shoot_root_rgb() { import -window root -depth 8 "rgb:$WORK/shot.rgb" 2> "$WORK/import.err"; }
shoot_root_png() { import -window root "$WORK/shot.png" 2> /dev/null; }
shoot_window() { rm -f "$WORK/shot.png"; import -window "$WID" "$WORK/shot.png" 2> /dev/null; }

# The colour of pixel (x, y) of $WORK/shot.png as #RRGGBB, "none" without one.
png_pixel() {
  [ -s "$WORK/shot.png" ] || { echo none; return 0; }
  convert "$WORK/shot.png" -crop "1x1+$1+$2" +repage -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' || echo none
}

# The boxes of the pictures' green (0, 170, 0, the program's own colour
# register) and of the text screen's blue (the terminal's own) pixels of a
# screenshot of the whole screen, WIDTH (default 1024) pixels wide:
# "l t r b l t r b", -1 for a colour not seen.
boxes() {
  shoot_root_rgb || { echo "no screenshot"; return 0; }
  perl -e '
    local $/; open my $f, "<", $ARGV[0] or exit; binmode $f; my $d = <$f>;
    my $w = $ARGV[1];
    my @b = ([1e9, 1e9, -1, -1], [1e9, 1e9, -1, -1]);
    my $n = length($d) / 3;
    for (my $i = 0; $i < $n; ++$i) {
      my ($R, $G, $B) = unpack("C3", substr($d, 3 * $i, 3));
      next unless $R < 20;
      my $k = ($B < 20 && $G > 160 && $G < 180) ? 0 : ($G < 20 && $B > 150) ? 1 : -1;
      next if $k < 0;
      my ($x, $y) = ($i % $w, int($i / $w));
      my $c = $b[$k];
      $c->[0] = $x if $x < $c->[0]; $c->[1] = $y if $y < $c->[1];
      $c->[2] = $x if $x > $c->[2]; $c->[3] = $y if $y > $c->[3];
    }
    print join(" ", map { $_->[2] < 0 ? (-1, -1, -1, -1) : @$_ } @b), "\n";' "$WORK/shot.rgb" "${1:-1024}"
}

# Waits (default 10 s) until the program has ended, by its exit status or the
# terminal's end.
wait_ended() {
  local end=$(( $(date +%s%N) + ${1:-10} * 1000000000 ))
  until [ -s "$WORK/exit" ] || ! kill -0 "$TERMINAL_PID" 2>/dev/null; do
    deadline_left "$end" || fail "the program did not end"
    sleep 0.1
  done
}
