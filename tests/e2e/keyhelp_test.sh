#!/usr/bin/env bash
# The key help in tmux against the simulator: ? on the main screen (where F1
# keeps doing nothing), F1 in the RS-232-C dialog and its device list, in the
# table view and on the graph screen; a box names that screen's keys; any key (ESC too) takes it away and leaves
# the screen exactly as it was, and that key does nothing else.
. "$(dirname "$0")/lib.sh"

# F1 on the screen as it is now: the help box with the title, then the key
# given closes it and the screen comes back unchanged.
help_on() {
  local title=$1 closer=$2 key=${3:-F1} before
  before=$(screen)
  keys "$key"
  wait_for "Keys : $title"
  expect_screen "Any key returns"
  keys "$closer"
  wait_gone "Keys : $title"
  [ "$(screen)" = "$before" ] || fail "F1 then $closer left another screen than $title's: $(diff <(echo "$before") <(screen))"
}

# On the graph screen the box is drawn into the picture, which tmux shows as
# symbols: there the test sees that F1 changed the screen and that the key
# put it back.
help_on_picture() {
  local closer=$1 before end
  before=$(screen)
  keys F1
  end=$(( $(date +%s%N) + 10000000000 ))
  while [ "$(screen)" = "$before" ]; do
    deadline_left "$end" || fail "F1 changed nothing on the graph screen"
    sleep 0.05
  done
  keys "$closer"
  end=$(( $(date +%s%N) + 10000000000 ))
  until [ "$(screen)" = "$before" ]; do
    deadline_left "$end" || fail "F1 then $closer left another graph screen: $(diff <(echo "$before") <(screen))"
    sleep 0.05
  done
}

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data"

help_on "Main menu" Space "?"
# The closing key reached no entry: x would have ended the program.
help_on "Main menu" x "?"
[ -s "$WORK/exit" ] && fail "the key that closed the help went on to the main menu"

keys c
wait_for "RS232-C interface"
help_on "RS232-C interface" Escape
expect_screen "RS232-C interface"
keys Right
wait_for "Device of COM1"
help_on "Device of the COM port" Enter
expect_screen "Device of COM1"
keys Escape
wait_gone "Device of COM1"
keys Escape
wait_gone "RS232-C interface"

# A run's 25 points for the table and the graph.
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data"

keys p
wait_for "< Print >"
help_on "Data table" PPage
expect_screen "< Print >"
keys Escape
wait_gone "< Print >"

keys d
wait_for "Data display"
help_on "Dialogs" Down
keys 1
wait_for "for the Menu."
help_on_picture Escape
expect_screen "for the Menu."
keys /
help_on_picture x
# The x that closed the help did not leave the graph: ESC closes the menu,
# ESC again leaves.
keys Escape
wait_for "for the Menu."
keys Escape
wait_for "Data display"
keys Escape
wait_gone "Data display"
keys x
wait_for "Last data not saved"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"
echo "key help: ok"
