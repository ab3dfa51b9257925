#!/usr/bin/env bash
# The PC's colours in a real xterm on a real X server (Xvfb): the light grey
# of the menu box, the blue of the main screen and the cyan of the panel are
# read from a screenshot, for a terminal of 16 colours (its palette set while
# the program runs), of 256 colours and of 24-bit colour. After the program
# ends, by Exit, SIGTERM or a crash, the 16-colour terminal has its own
# palette back.
. "$(dirname "$0")/lib.sh"

. "$(dirname "$0")/xtermlib.sh"

command -v xterm > /dev/null && command -v xdotool > /dev/null && command -v import > /dev/null ||
  fail "xterm, xdotool and imagemagick are needed (scripts/setup.sh installs them)"

start_xvfb 1024x768

write_ini "COMPORT1 $WORK/no-such-port" "FRONTEND TERMINAL"

# Starts the program in an 80 x 25 xterm with the given TERM and COLORTERM
# ("-" for none); after it ends the xterm clears itself in its own blue.
xterm_with() {
  local term=$1 colorterm=$2 envcmd="env -u COLORTERM"
  [ "$colorterm" = - ] || envcmd="env COLORTERM=$colorterm"
  start_xterm -geometry 80x25+0+0 -tn "$term" -e sh -c "$(progline $envcmd); printf '\\033[0;44m\\033[2J'; sleep 600"
  find_window 10 geometry
  # The text area is 80 x 25 cells inside xterm's border of 2 pixels.
  CELLW=$(( (WIDTH - 4) / 80 ))
  CELLH=$(( (HEIGHT - 4) / 25 ))
}

# A screenshot of this xterm's window, and the colour at the middle of cell
# (row, col) in the last one, as #RRGGBB.
shoot() { shoot_window || true; }
pixelat() { png_pixel $(( 2 + ($2 - 1) * CELLW + CELLW / 2 )) $(( 2 + ($1 - 1) * CELLH + CELLH / 2 )); }
# Fails unless the cell's colour is within 10 of each component of r g b.
expect_colour() {
  local row=$1 col=$2 r=$3 g=$4 b=$5 what=$6 c
  c=$(pixelat "$row" "$col")
  [ "$c" != none ] || fail "no screenshot of the xterm ($what)"
  local cr=$((16#${c:1:2})) cg=$((16#${c:3:2})) cb=$((16#${c:5:2}))
  local d
  for d in $((cr - r)) $((cg - g)) $((cb - b)); do
    [ "${d#-}" -le 10 ] || fail "$what at $row,$col is $c, wanted ($r,$g,$b) +/- 10"
  done
}

# Space answers the start-up prompt once the xterm has the keyboard. The
# main screen is there when the title row looks blue, the panel cyan and the
# menu box grey, in whatever palette (the logo and the prompt look otherwise).
mainlike() {
  local v
  for v in "$@"; do [ "$v" != none ] || return 1; done
  local ar=$((16#${1:1:2})) ag=$((16#${1:3:2})) ab=$((16#${1:5:2}))
  local br=$((16#${2:1:2})) bg=$((16#${2:3:2})) bb=$((16#${2:5:2}))
  local cr=$((16#${3:1:2})) cg=$((16#${3:3:2})) cb=$((16#${3:5:2}))
  [ "$ab" -gt $((ar + 80)) ] && [ "$ab" -gt $((ag + 80)) ] &&
    [ "$bg" -gt $((br + 80)) ] && [ "$bb" -gt $((br + 80)) ] &&
    [ "$cr" -gt 100 ] && [ "$cr" = "$cg" ] && [ "$cg" = "$cb" ]
}
to_main_screen() {
  xterm_with "$1" "$2"
  local end=$(( $(date +%s%N) + 15000000000 ))
  while :; do
    shoot
    mainlike "$(pixelat 2 35)" "$(pixelat 8 70)" "$(pixelat 19 40)" && break
    [ "$(date +%s%N)" -lt "$end" ] || fail "the main screen never came ($1 $2)"
    xdotool windowfocus "$WID" key space 2> /dev/null || true
    sleep 0.1
  done
}

check_main_colours() {
  shoot
  expect_colour 19 40 170 170 170 "light grey of the menu box ($1)"
  expect_colour 2 35 0 0 170 "blue of the main screen ($1)"
  expect_colour 8 70 0 170 170 "cyan of the status panel ($1)"
}

# The xterm's own blue is back once the program has ended.
expect_own_blue() {
  local end=$(( $(date +%s%N) + 10000000000 )) c
  until [ -s "$WORK/exit" ]; do
    [ "$(date +%s%N)" -lt "$end" ] || fail "the program did not end ($1)"
    sleep 0.05
  done
  end=$(( $(date +%s%N) + 10000000000 ))
  while :; do
    shoot
    c=$(pixelat 12 40)
    # xterm's blue is (0,0,238); the PC's is (0,0,170).
    [ "$c" != none ] && [ $((16#${c:1:2})) -lt 20 ] && [ $((16#${c:3:2})) -lt 20 ] && [ $((16#${c:5:2})) -gt 200 ] &&
      return 0
    [ "$(date +%s%N)" -lt "$end" ] || fail "the terminal's palette was not put back after $1: $c"
    sleep 0.1
  done
}

for mode in "xterm -" "xterm-256color -" "xterm truecolor"; do
  set -- $mode
  to_main_screen "$1" "$2"
  check_main_colours "$mode"
  if [ "$1" = xterm ] && [ "$2" = - ]; then
    xdotool windowfocus "$WID" key x 2> /dev/null || true
    expect_own_blue "Exit"
  fi
  stop_terminal
done

# The 16-colour palette is put back when the program is ended by a signal
# or dies of one.
for sig in TERM SEGV; do
  to_main_screen xterm -
  check_main_colours "xterm, before SIG$sig"
  pid=$(pgrep -P "$(pgrep -P "$TERMINAL_PID" | head -1)" | head -1 || true)
  [ -n "$pid" ] || fail "no program process"
  kill "-$sig" "$pid"
  expect_own_blue "SIG$sig"
  stop_terminal
done
echo "terminal colours: ok"
