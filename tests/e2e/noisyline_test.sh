#!/usr/bin/env bash
# A line that floods noise during a run, with the real program in tmux
# against the simulator: after ESC the processing is awaited no longer than
# the read-back waits for its block, the screen says that a second ESC need
# not be waited for, the read-back stops at the first line no data line is
# as long as, and the data set of the run before stays in memory.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8

# 300 triggers 10 ms apart: 3 s of acquisition.
start_sim
ini_serial "TRI  1  0  300  10  0  0 "
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 60
wait_for "Display data                  Exit"
keys p
wait_for "< Print >"
table_listing "$WORK/before.txt" 300
keys x
wait_for "Display data                  Exit"

# The next run: noise in place of every reply, and ESC.
keys a
wait_for "Last data not saved : continue ?"
keys y
wait_for "Ready to start"
keys Enter
wait_for "Run in progress"
sim_ctl fault babble on > /dev/null
keys Escape
wait_for "Run broken"
wait_for "Data processing in progress"
expect_screen "ESC : do not wait for it"
# No second ESC: the wait ends by itself, and the read-back with it.
wait_for "No data read : the line sends noise : last data kept" 60
[ "$(received | grep -cx BRK)" = 1 ] || fail "the processing was broken too"
received | tail -n 3 | grep -qx ENQ || received | grep -qx ENQ || fail "the data were not asked for"
keys Enter
wait_gone "last data kept"
wait_for "Display data                  Exit"
sim_ctl fault clear > /dev/null

# The run before's 300 points, as they were.
keys p
wait_for "< Print >"
table_listing "$WORK/after.txt" 300
diff "$WORK/before.txt" "$WORK/after.txt" > "$WORK/kept.diff" || fail "the data in memory changed: $(head -5 "$WORK/kept.diff")"
keys x
wait_for "Display data                  Exit"
echo "noisyline: ok"
