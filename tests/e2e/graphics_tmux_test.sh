#!/usr/bin/env bash
# The graphics screen in a tmux pane of 80 x 30 (tmux shows no pictures):
# the logo as coloured symbols with the start-up prompt as characters on its
# row 25, then a graph whose text rows (scale lines, menu prompt, drift) read
# exactly at their rows and columns over a plot of symbols, and the terminal
# given back at the end.
. "$(dirname "$0")/lib.sh"

# True when the text holds a sextant (U+1FB00..U+1FB3B) or a block element.
has_symbols() { perl -CS -ne 'BEGIN { $f = 1 } $f = 0 if /[\x{1FB00}-\x{1FB3B}\x{2580}-\x{259F}]/; END { exit $f }'; }

start_sim
ini_serial
PANE_ROWS=30 start_prog
wait_for "Press any key to continue..." 20
expect_row 25 "Press any key to continue..."
row 1 | has_symbols || fail "no symbols on row 1: $(row 1)"
screen | sed -n '10,14p' | has_symbols || fail "no symbols in the emblem"
# The frame is green: SGR 32 or 42 on the first row, or on this 256-colour
# terminal entry 34 of the fixed palette, (0,175,0).
tm capture-pane -p -e -t qmx | sed -n 1p | grep -qE $'\e\\[([0-9;]*;)?(32|42|[34]8;5;34)(;[0-9;]*)?m' ||
  fail "the frame is not green: $(tm capture-pane -p -e -t qmx | sed -n 1p | cat -v | cut -c1-200)"

# F12 belongs to the front end: a PNG of the logo in the data folder, the
# note on the last row, and the program still waits at its prompt.
keys F12
wait_for "Screenshot written to qmx-"
shot=$(ls "$WORK"/qmx-*.png 2> /dev/null | head -1)
[ -n "$shot" ] || fail "no screenshot file"
[ "$(head -c 8 "$shot" | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] || fail "the screenshot is no PNG"
expect_row 25 "Press any key to continue..."

keys Space
wait_for "Display data                  Exit"
expect_row 2 "║ QMX7300 : program QMXDESK"
[ -z "$(row 27)" ] || fail "the logo left row 27: $(row 27)"
[ -z "$(row 30)" ] || fail "the screenshot note stayed: $(row 30)"

keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"
keys d
wait_for "Data display"
keys 1
wait_for "'X'=> min:"
expect_row 2 "'X'=> min:"
row 3 | grep -q "^'Y'=> min:" || fail "row 3: $(row 3)"
row 30 | grep -q "^Drift=" || fail "row 30: $(row 30)"
row 30 | grep -qF "for the Menu." || fail "the prompt on row 30: $(row 30)"
screen | sed -n '5,25p' | has_symbols || fail "no plot symbols"

keys Escape
wait_for " 1  Individual values channel A "
keys Escape
wait_for "Display data                  Exit"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
[ "$(tm display -p -t qmx '#{alternate_on}')" = 0 ] || fail "alternate screen still on"
[ "$(tm display -p -t qmx '#{cursor_flag}')" = 1 ] || fail "cursor still hidden"
echo "graphics in tmux: ok"
