#!/usr/bin/env bash
# The drift's manual entry typed as fast as a paste: the characters of the
# number arrive together in one write to the terminal and every one of them
# counts, so "1234567" is stored as 1234567 and not as its first digit.
. "$(dirname "$0")/lib.sh"

start_sim
ini_serial
start_prog
tm resize-window -t qmx -x 80 -y 30 > /dev/null 2>&1 || true
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"
keys d
wait_for "Data display"
keys 2
wait_for "File: UNTITLED"
expect_row 30 "Drift=         0.0 [10-8Vs/s]"

# Each rate, pasted at the entry: the rate typed and the Drift= row after it.
while IFS='|' read -r typed shown; do
  keys Enter
  wait_for "EXit  Marker  Zoom  Drift"
  keys d
  wait_for "Manual entry [10-8V.s/s] : _"
  # One send-keys: tmux writes the characters to the terminal at once.
  keys -l -- "$typed"$'\r'
  wait_for "EXit  Marker  Zoom  Drift"
  wait_for "$shown"
  expect_row 30 "$shown"
  keys Escape
  wait_gone "EXit  Marker  Zoom  Drift"
done << 'CASES'
1234567|Drift=   1234567.0 [10-8Vs/s]
-25.5|Drift=       -25.5 [10-8Vs/s]
0|Drift=         0.0 [10-8Vs/s]
CASES

keys Escape
wait_for " 1  Individual values channel A "
keys Escape
wait_for "Display data                  Exit"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
