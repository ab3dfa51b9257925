#!/usr/bin/env bash
# The graph of a run as an operator sees it in tmux (80 x 30, symbols): Data
# Acquisition, Display data, item 1; the texts of the graph screen read as
# characters; the menu bar, its G and R, markers, an average, a drift typed by
# hand; ESC and X back to the main screen.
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
keys 1
wait_for "File: UNTITLED"
