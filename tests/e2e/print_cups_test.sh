#!/usr/bin/env bash
# Printing to a real CUPS queue: a run against the simulator, the table view
# paged through to its end, "< Print >" through `lp -d <queue>` to the
# cups-pdf printer, and the PDF compared with the same listing, as the table
# view showed it, printed by lp directly.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/cups.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8

cups_start
title="qmxlist$$"
start_sim
ini_serial "PRINTER lp -d $CUPS_QUEUE -t $title"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Display data                  Exit"
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"

# The table view: the header on rows 2-11, then pages of 11 points; 25
# triggers give points 0 to 25.
keys p
wait_for "< Print >"
table_listing "$WORK/expected.txt" 25
grep -q '^QMX7300 :   ' "$WORK/expected.txt" || fail "header line 1"
# Line by line (the terminal moves the rows it already shows): every row
# still reads as the point it should hold.
keys Home
wait_row 12 "    0)"
keys Down Down Down
wait_row 12 "    3)"
keys Up
wait_row 12 "    2)"
for r in $(seq 12 22); do
  [ "$(table_row "$r")" = "$(sed -n "$((r - 12 + 11 + 2))p" "$WORK/expected.txt")" ] || fail "row $r after scrolling"
done

keys p
wait_for " Data Printed " 30
keys Enter
wait_gone " Data Printed "
expect_screen "< Print >"
keys x
wait_for "Display data                  Exit"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status"

got=$(cups_pdf "$title")
lp -d "$CUPS_QUEUE" -t "qmxref$$" < "$WORK/expected.txt" > /dev/null
want=$(cups_pdf "qmxref$$")
cups_same "$got" "$want" || fail "the printed listing is not the table's: $CUPS_WHY"

# The comparison sees one character: the same listing with one digit changed
# does not pass.
sed '11s/ 0)/ 9)/' "$WORK/expected.txt" > "$WORK/changed.txt"
cmp -s "$WORK/expected.txt" "$WORK/changed.txt" && fail "the listing was not changed"
lp -d "$CUPS_QUEUE" -t "qmxchg$$" < "$WORK/changed.txt" > /dev/null
changed=$(cups_pdf "qmxchg$$")
cups_same "$got" "$changed" && fail "a changed digit went unnoticed"
rm -f "$got" "$want" "$changed"
