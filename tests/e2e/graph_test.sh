#!/usr/bin/env bash
# Display data as an operator reaches it in tmux against the simulator:
# "No data" before a run; after a run the Data display dialog, item 1 opens
# the graph, ESC leaves the graph and the dialog, and the main screen is
# whole again.
. "$(dirname "$0")/lib.sh"

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

keys d
wait_for "Data display"
expect_screen " 1  Individual values channel A "
expect_screen " 4  Cumulated values  channel B "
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

keys d
wait_for "Data display"
keys 1
# The graph takes the keys until ESC; the dialog then stands alone on a
# cleared screen.
keys Escape
wait_gone "QMX7300 : program QMXDESK"
wait_for " 1  Individual values channel A "
keys Escape
wait_for "Display data                  Exit"
expect_row 2 "║ QMX7300 : program QMXDESK"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
