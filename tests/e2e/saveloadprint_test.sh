#!/usr/bin/env bash
# The whole way of a measurement: a run against the simulator, its table,
# Save/Load data with < SAVE >, Exit, a new start, < LOAD >, the same values
# in the table view, and "< Print >" to a real CUPS queue whose PDF shows the
# table as loaded.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cups.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8

cups_start
title="qmxsaved$$"
mkdir "$WORK/runs"
start_sim
ini_serial "PRINTER lp -d $CUPS_QUEUE -t $title"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"

# The values as measured.
keys p
wait_for "< Print >"
table_listing "$WORK/measured.txt" 25
keys x
wait_for "Display data                  Exit"

# < SAVE > (ENTER in the name field) into the runs folder, then Exit: the
# data are saved, nothing is asked.
keys l
wait_for "File's name :"
keys BTab
keys "$WORK/runs"
keys Tab
wait_for "Directory   : $WORK/runs/"
keys "run1" Enter
wait_for "File run1.DAT saved"
keys Enter
wait_gone "File's name :"
keys x
[ "$(wait_exit)" = 0 ] || fail "exit status"

# A new start with no data, then < LOAD > of the file.
stop_prog
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys p
wait_for "No data"
keys Enter
wait_gone "No data"
keys l
wait_for "File's name :"
expect_screen "Directory   : $WORK/runs/"
keys "run1.DAT" Tab Tab
keys Enter
wait_for "File run1.DAT loaded"
keys Enter
wait_gone "File's name :"

# The same points, value for value.
keys p
wait_for "< Print >"
table_listing "$WORK/loaded.txt" 25
diff <(tail -n 26 "$WORK/measured.txt") <(tail -n 26 "$WORK/loaded.txt") > "$WORK/points.diff" ||
  fail "the loaded values differ: $(head -5 "$WORK/points.diff")"

# Printed from the table view: the PDF shows what the table shows.
keys p
wait_for " Data Printed " 30
keys Enter
wait_gone " Data Printed "
keys x
wait_for "Display data                  Exit"
keys x
[ "$(wait_exit)" = 0 ] || fail "exit status after the load"

got=$(cups_pdf "$title")
lp -d "$CUPS_QUEUE" -t "qmxsavedref$$" < "$WORK/loaded.txt" > /dev/null
want=$(cups_pdf "qmxsavedref$$")
cups_same "$got" "$want" || fail "the printed listing is not the loaded table's: $CUPS_WHY"
rm -f "$got" "$want"
