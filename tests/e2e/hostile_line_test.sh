#!/usr/bin/env bash
# The real program against a line that babbles (characters for ever and never
# a line end, as a device that is not the instrument sends): each reply fails
# at its length cap, so the main screen keeps answering keys, and Exit ends
# the program.
. "$(dirname "$0")/lib.sh"

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
sim_ctl fault babble on > /dev/null
# The next poll meets the noise; the About box still opens and closes.
keys b
wait_for "Selecting menus and options :" 15
keys Escape
wait_gone "Selecting menus and options :" 15
keys x
status=$(wait_exit 15)
[ "$status" = 0 ] || fail "exit status $status"
