#!/usr/bin/env bash
# The terminal front end in a real tmux pane: raw mode and the alternate
# screen while the program runs, the message of a too small terminal and the
# redraw after it, the shell hand-over and take-back, and the terminal given
# back after every signal that ends it (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
# crashes, the user and timer signals), not ended by SIGPIPE, and a paste of
# 20 MB read with its memory bounded.
. "$(dirname "$0")/lib.sh"

export SHELL=/bin/sh

pane() { tm display -p -t qmx "$1"; }
# The program: the child of the pane's shell.
progpid() {
  local parent p
  parent=$(pane '#{pane_pid}')
  for p in /proc/[0-9]*; do
    [ "$(awk '{print $4}' "$p/stat" 2>/dev/null)" = "$parent" ] && { echo "${p#/proc/}"; return 0; }
  done
  return 0
}
ttymodes() { stty -a -F "$(pane '#{pane_tty}')"; }

# Raw mode: no echo, no line editing, no signals from keys.
expect_raw() {
  local m; m=$(ttymodes)
  for flag in -icanon -echo -isig -icrnl; do
    grep -qE -- "(^| )$flag( |$)" <<<"$m" || fail "terminal not raw ($flag missing): $m"
  done
  [ "$(pane '#{alternate_on}')" = 1 ] || fail "not on the alternate screen"
  [ "$(pane '#{cursor_flag}')" = 0 ] || fail "cursor shown"
}

# As the shell had it: cooked, echoing, cursor shown, ordinary screen. tmux
# reads the pane's last output in its own time: wait for it with a deadline.
restored_now() {
  local m flag; m=$(ttymodes)
  for flag in icanon echo isig icrnl opost; do
    grep -qE -- "(^| )$flag( |$)" <<<"$m" || { why="$flag missing: $m"; return 1; }
  done
  [ "$(pane '#{alternate_on}')" = 0 ] || { why="alternate screen still on"; return 1; }
  [ "$(pane '#{cursor_flag}')" = 1 ] || { why="cursor still hidden"; return 1; }
}
expect_restored() {
  local end=$(( $(date +%s%N) + 5000000000 ))
  why=
  until restored_now; do
    [ "$(date +%s%N)" -lt "$end" ] || fail "terminal not restored ($1): $why"
    sleep 0.05
  done
}

to_main_screen() {
  write_ini "COMPORT1 $WORK/no-such-port"
  start_prog
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "QMX7300 : program QMXDESK"
}

to_main_screen
expect_raw
# Why there is no link, on the bottom row.
row 24 | grep -qF " no serial port $WORK/no-such-port " || fail "no reason on row 24: $(row 24)"

# Too small, then big enough again: the whole screen comes back.
tm resize-window -t qmx -x 70 -y 20
wait_for "QMXDESK needs a terminal of at least 80 x 24 (now 70x20)"
tm resize-window -t qmx -x 80 -y 25
wait_for "QMX7300 : program QMXDESK"
expect_row 2 "║ QMX7300 : program QMXDESK                   KESTRAVO Instruments SA / ARDENZ ║"
expect_row 25 "╚══════════════════════════════════════════════════════════════════════════════╝"

# The shell gets a cooked terminal with the banner, and the program its screen back.
keys h
wait_for "TO RETURN TO QMXDESK, TYPE 'exit'"
expect_restored "in the shell"
keys "echo shell-ran-\$((6*7))" Enter
wait_for "shell-ran-42"
# The shell gets SIGPIPE as it was, not as the program keeps it (ignored).
keys "sh -c 'kill -PIPE \$\$; echo not-ended'; echo pipe-status-\$?" Enter
wait_for "pipe-status-141"
keys "exit" Enter
wait_for "QMX7300 : program QMXDESK"
expect_raw
row 22 | grep -qF "Display data                  Exit" || fail "menu not redrawn after the shell: $(row 22)"

# 80 x 24, the size terminals open with (tmux does not grow a pane when
# asked): the prompt of row 25 stands on row 24, and the program runs.
stop_all
write_ini "COMPORT1 $WORK/no-such-port"
PANE_ROWS=24 start_prog
wait_for "Press any key to continue..." 20
expect_row 24 "Press any key to continue..."
keys Space
wait_for "QMX7300 : program QMXDESK"
expect_row 2 "║ QMX7300 : program QMXDESK                   KESTRAVO Instruments SA / ARDENZ ║"
expect_row 22 "║      ║  Display data                  Exit"
screen | grep -qF "QMXDESK needs" && fail "80 x 24 refused"
keys b
wait_for "Selecting menus and options"
keys Escape
wait_gone "Selecting menus and options"
stop_all

# Signals: the terminal is given back, then the program dies of the signal.
kill_check() {
  local sig=$1 num=$2 pid status
  pid=$(progpid)
  [ -n "$pid" ] || fail "no program process"
  kill "-$sig" "$pid"
  status=$(wait_exit)
  [ "$status" = $((128 + num)) ] || fail "SIG$sig: exit status $status"
  expect_restored "SIG$sig"
  stop_all
}
for row in "TERM 15" "HUP 1" "INT 2" "QUIT 3" "SEGV 11" "ABRT 6" "USR1 10" "USR2 12" "ALRM 14" "VTALRM 26" \
           "PROF 27" "XCPU 24" "RTMIN+3 37"; do
  to_main_screen
  kill_check $row
done

# SIGPIPE is no reason to end: the program goes on and answers keys.
to_main_screen
pid=$(progpid)
kill -PIPE "$pid"
keys b
wait_for "Selecting menus and options"
kill -0 "$pid" 2> /dev/null || fail "SIGPIPE ended the program"
keys Escape
wait_gone "Selecting menus and options"

# A paste of 20 MB: read to its end with the memory bounded, and the program
# answers the next key. The pasted letter is no menu letter. The peak is
# compared with the one before the paste (under valgrind the process is
# valgrind's, with a peak of its own).
head -c 20000000 /dev/zero | tr '\0' z > "$WORK/paste"
tm load-buffer "$WORK/paste"
read_before=$(awk '/^rchar/ {print $2}' "/proc/$pid/io")
hwm_before=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
tm paste-buffer -t qmx
end=$(( $(date +%s%N) + 120000000000 ))
until [ $(( $(awk '/^rchar/ {print $2}' "/proc/$pid/io") - read_before )) -ge 20000000 ]; do
  kill -0 "$pid" 2> /dev/null || fail "the program ended during the paste"
  deadline_left "$end" || fail "the paste was not read within 120 s"
  sleep 0.1
done
hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
[ $(( hwm - hwm_before )) -lt 20000 ] || fail "peak memory grew from $hwm_before kB to $hwm kB with the paste"
keys b
wait_for "Selecting menus and options"
echo "platform terminal: ok"
