#!/usr/bin/env bash
# The recovery copy of a run's data, with the real program in tmux against
# the simulator: kill -9 after the read-back and the next start says so and
# loads the run's table from RECOVER.DAT; SIGTERM and SIGHUP (the terminal
# closed) leave an up-to-date copy and the terminal given back; a save
# removes it; a second program in the same folder leaves a running one's
# copy alone.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8

prog_pid() { pgrep -P "$(tm display -p -t qmx '#{pane_pid}')"; }

# A run of 25 triggers, back on the main screen.
measure() {
  keys a
  wait_for "Ready to start"
  keys Enter
  wait_for "Data read " 20
  wait_for "Display data                  Exit"
}

started() {
  start_prog
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "Communications OK  [RS232-C serial interface]"
}

# Waits until the file is there.
wait_file() {
  local end=$(( $(date +%s%N) + 10000000000 ))
  until [ -s "$1" ]; do deadline_left "$end" || fail "never written: $1"; sleep 0.05; done
}

# Save/Load data with the name typed, then ENTER on < SAVE > (save) or
# < LOAD > (load); waits for the text.
saveload() {
  keys l
  wait_for "File's name :"
  if [ "$1" = load ]; then keys "$2" Tab Tab; else keys "$2"; fi
  shift
  keys Enter
  wait_for "$2"
  keys Enter
  wait_gone "File's name :"
}

start_sim
ini_serial

# kill -9 right after the read-back: nothing has had a chance to run.
started
[ -e "$WORK/RECOVER.DAT" ] && fail "a recovery file before any run"
measure
wait_file "$WORK/RECOVER.DAT"
keys p
wait_for "< Print >"
table_listing "$WORK/measured.txt" 25
keys x
wait_for "Display data                  Exit"
kill -KILL "$(prog_pid)"
wait_exit > /dev/null
stop_prog
head -1 "$WORK/RECOVER.DAT" | grep -qE '^QMX7300 :   RECOVER\.DAT   [0-9]{2}-[0-9]{2}-[0-9]{4}   [0-9:]{8}'$'\r$' ||
  fail "line 1 of the copy: $(head -1 "$WORK/RECOVER.DAT" | cat -A)"
when=$(head -1 "$WORK/RECOVER.DAT" | tr -d '\r' | awk '{print $4 " " $5}')

started
wait_for "Run of $when not saved : load RECOVER.DAT in Save/Load data"
saveload load RECOVER.DAT "File RECOVER.DAT loaded"
keys p
wait_for "< Print >"
table_listing "$WORK/loaded.txt" 25
diff <(tail -n 26 "$WORK/measured.txt") <(tail -n 26 "$WORK/loaded.txt") > "$WORK/points.diff" ||
  fail "the recovered values differ: $(head -5 "$WORK/points.diff")"
keys x
wait_for "Display data                  Exit"
# Loaded from the copy, the data are still unsaved: Exit asks.
keys x
wait_for "Last data not saved : exit ?"
keys n
wait_gone "Last data not saved : exit ?"
# A save puts them in a file of the operator's, and the copy goes.
saveload save RUN1 "File RUN1.DAT saved"
[ -e "$WORK/RECOVER.DAT" ] && fail "the save left the recovery file"
keys x
[ "$(wait_exit)" = 0 ] || fail "exit status after the save"
stop_prog

# SIGTERM after a run: the copy is there, standard error says where.
started
measure
wait_file "$WORK/RECOVER.DAT"
rm "$WORK/RECOVER.DAT"  # written again at the end, from memory
kill -TERM "$(prog_pid)"
[ "$(wait_exit)" = 143 ] || fail "SIGTERM: exit status"
wait_for "qmxdesk: last data not saved: they are in"
tm capture-pane -p -J -t qmx | grep -qF "qmxdesk: last data not saved: they are in $WORK/RECOVER.DAT (Save/Load data loads them)" ||
  fail "SIGTERM: standard error does not say where the data are"
[ "$(tm display -p -t qmx '#{alternate_on}')" = 0 ] || fail "SIGTERM: the alternate screen is still on"
[ "$(tail -n 1 "$WORK/RECOVER.DAT")" = $'END\r' ] || fail "SIGTERM: the copy is not whole"
stop_prog

# The terminal closed (SIGHUP): the copy is brought up to date first.
started
measure
wait_file "$WORK/RECOVER.DAT"
rm "$WORK/RECOVER.DAT"
tm kill-server 2> /dev/null || true
wait_file "$WORK/RECOVER.DAT"
end=$(( $(date +%s%N) + 10000000000 ))
until [ "$(tail -n 1 "$WORK/RECOVER.DAT")" = $'END\r' ]; do
  deadline_left "$end" || fail "SIGHUP: the copy is not whole"
  sleep 0.05
done
stop_prog

# A second program in the same folder while the first holds its copy: it
# says nothing of it, and its own run's copy goes to a file of its own.
started
wait_for "load RECOVER.DAT in Save/Load data"   # the SIGHUP's copy, reported once
measure
wait_file "$WORK/RECOVER.DAT"
first=$(md5sum < "$WORK/RECOVER.DAT")
tm new-session -d -s two -x 80 -y 25 -c "$WORK" \
  "env -u DISPLAY -u WAYLAND_DISPLAY TERM=tmux-256color '$QMXDESK'; echo \$? > '$WORK/exit2'; sleep 600"
end=$(( $(date +%s%N) + 20000000000 ))
until tm capture-pane -p -t two | grep -qF "Press any key to continue..."; do
  deadline_left "$end" || fail "the second program did not start"
  sleep 0.05
done
tm send-keys -t two Space
until tm capture-pane -p -t two | grep -qF "Display data                  Exit"; do
  deadline_left "$end" || fail "the second program's main screen never came"
  sleep 0.05
done
tm capture-pane -p -t two | grep -qF "RECOVER" && fail "the second program reported the first one's copy"
tm send-keys -t two x
end=$(( $(date +%s%N) + 20000000000 ))
until [ -s "$WORK/exit2" ]; do deadline_left "$end" || fail "the second program did not end"; sleep 0.05; done
[ "$(md5sum < "$WORK/RECOVER.DAT")" = "$first" ] || fail "the second program changed the first one's copy"
kill -0 "$(prog_pid)" || fail "the first program is gone"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status of the first program"
# Exit with the data unsaved keeps their copy for the next start.
[ -s "$WORK/RECOVER.DAT" ] || fail "Exit removed the recovery file"
echo "recovery: ok"
