#!/usr/bin/env bash
# A measurement as an operator makes it, in tmux against the simulator: Data
# Acquisition, ENTER at "Ready to start", the run's phases, the data read back,
# the main screen again, and Exit asking about the data never saved.
. "$(dirname "$0")/lib.sh"

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

keys a
wait_for "Data acquisition"
wait_for "Ready to start"
expect_screen "Trigger : +,0/25,10"
keys Enter
# 25 triggers 10 ms apart: the run, the processing and the read-back follow.
wait_for "Data read " 20
received | grep -qxF "RUN" || fail "RUN was not sent"
received | grep -qxF "ENQ" || fail "the data were not asked for"
wait_for "Display data                  Exit"
wait_gone "Data acquisition"

# The run's data were never saved: Exit asks, NO stays.
keys x
wait_for "Last data not saved : exit ?"
keys n
wait_gone "Last data not saved : exit ?"
wait_for "QMX7300 : program QMXDESK"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
