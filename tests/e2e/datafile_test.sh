#!/usr/bin/env bash
# Data files as an operator keeps them, in tmux against the simulator: a run,
# Save/Load data with < SAVE > (ENTER in the name field), the file on disk,
# Exit without the unsaved-data question, a new start, the listing of < DIR >
# picking the file, and < LOAD > bringing the same values back.
. "$(dirname "$0")/lib.sh"

mkdir "$WORK/runs"
start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"

keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"

# Save/Load data: the folder field takes the runs folder, the name RUN1.
keys l
wait_for "File's name :"
expect_screen "File's name : QMX.DAT"
keys BTab
keys "$WORK/runs"
keys Tab
wait_for "Directory   : $WORK/runs/"
keys "run1" Enter
wait_for "File run1.DAT saved"
keys Enter
wait_gone "File's name :"
f="$WORK/runs/run1.DAT"
[ -f "$f" ] || fail "no file $f"
# 10 header lines, 26 data lines of 79 characters, END; every line ends CR LF.
[ "$(wc -l < "$f")" = 37 ] || fail "lines: $(wc -l < "$f")"
[ "$(grep -c $'\r$' "$f")" = 37 ] || fail "not every line ends with CR LF"
[ "$(sed -n '11,36p' "$f" | awk '{ print length($0) }' | sort -u)" = 80 ] || fail "data lines are not 79 characters"
[ "$(tail -n 1 "$f")" = $'END\r' ] || fail "no END line"
head -n 1 "$f" | grep -q "^QMX7300 :   run1.DAT   " || fail "title: $(head -n 1 "$f")"
ls -a "$WORK/runs" | grep -q '\.tmp$' && fail "a temporary file was left"

# Saved: Exit asks nothing.
keys x
[ "$(wait_exit)" = 0 ] || fail "exit status"

# A new start; the settings file kept the folder. The listing finds the file.
stop_prog
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys l
wait_for "File's name :"
expect_screen "Directory   : $WORK/runs/"
keys BTab BTab
keys "*.dat" Tab
wait_for "File's spec.: *.dat"
keys Tab Tab Tab Tab Enter
wait_for "One file,"
wait_for "run1.DAT"
expect_screen "<..>"
keys Right Enter
wait_gone "Use arrows to move"
wait_for "File's name : run1.DAT"
keys BTab Enter
wait_for "File run1.DAT loaded"
keys Enter
wait_gone "File's name :"
keys x
[ "$(wait_exit)" = 0 ] || fail "exit status after the load"
