#!/usr/bin/env bash
# The graph of a run as an operator sees it in tmux (80 x 30, the picture in
# symbols, the texts as characters), against the simulator: "No data" before
# a run; after it Display data, item 1, the rows of the graph screen, F12's
# PNG, ESC back;
# item 1 again: the menu bar, Grid and Cross, the markers moved, the average,
# a drift measured between the markers; X and ESC back to the main screen, and
# the cross and grid options in the settings file at exit.
. "$(dirname "$0")/lib.sh"

# Waits until the screen differs from the one given (default 10 s).
wait_change() {
  local before=$1 limit=${2:-10} end
  end=$(( $(date +%s%N) + limit * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    [ "$(screen)" != "$before" ] && return 0
    sleep 0.05
  done
  fail "screen did not change"
}

# Characters n..n+len-1 (1-based) of row r.
cols() { row "$1" | cut -c"$2-$(( $2 + $3 - 1 ))"; }

start_sim
ini_serial
start_prog
tm resize-window -t qmx -x 80 -y 30 > /dev/null 2>&1 || true
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

keys d
wait_for "Data display"
keys 1
wait_for "No data"
keys Enter
wait_gone "Data display"
wait_for "Display data                  Exit"

keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"

# The graph screen of 25 points: its rows as characters at their columns.
keys d
wait_for "Data display"
keys 1
wait_for "File: UNTITLED"
expect_row 1 "File: UNTITLED"
[ "$(cols 1 29 22)" = "Channel A, Indiv. VAL." ] || fail "row 1 channel: [$(row 1)]"
[ "$(cols 1 60 8)" = " 25  PTS" ] || fail "row 1 points: [$(row 1)]"
expect_row 2 "'X'=> min:         0   max:       250   scale: 20 /Div"
expect_row 30 "Drift=         0.0 [10-8Vs/s]"
[ "$(cols 30 58 5)" = "Press" ] || fail "row 30 prompt: [$(row 30)]"
expect_screen "for the Menu."
# F12: the picture as a PNG in the working folder.
keys F12
wait_for "Screenshot written to"
ls "$WORK"/qmx-*.png > /dev/null 2>&1 || fail "no PNG written"
keys Escape
wait_for " 1  Individual values channel A "
wait_gone "QMX7300 : program QMXDESK"

keys 1
wait_for "File: UNTITLED"
keys Enter
wait_for "EXit  Marker  Zoom  Drift  Cross  Grid  B-W/Col"
[ "$(cols 1 74 6)" = "Cancel" ] || fail "menu bar: [$(row 1)]"
# Grid off and crosses on: the picture changes each time.
before=$(screen)
keys g
wait_change "$before"
before=$(screen)
keys r
wait_change "$before"

# The markers, one moved, the average between them.
keys m
wait_for "MARK A:"
[ "$(cols 29 38 7)" = "mark B:" ] || fail "marker row: [$(row 29)]"
expect_row 29 "MARK A: 20;"
expect_screen "Arrows to move, SPACE-BAR to toogle the Markers"
expect_screen "Average"
keys Right
wait_for "MARK A: 30;"
keys a
wait_for "Y Avg ="
[ "$(cols 30 33 7)" = "Y Avg =" ] || fail "average row: [$(row 30)]"

# A drift measured between the markers changes the Drift= value.
keys d
wait_for "Manual entry [10-8V.s/s] : _"
keys m
wait_for "Move markers to select points, hit"
keys Enter
wait_for "EXit  Marker"
wait_gone "Drift=         0.0 [10-8Vs/s]"
expect_row 30 "Drift="

keys x
wait_for " 1  Individual values channel A "
keys Escape
wait_for "Display data                  Exit"
expect_row 2 "║ QMX7300 : program QMXDESK"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
grep -qa $'^CROSSGRID YES NO\r$' "$WORK/QMXDESK.INI" || fail "CROSSGRID line: $(grep -a CROSSGRID "$WORK/QMXDESK.INI")"
