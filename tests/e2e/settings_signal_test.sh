#!/usr/bin/env bash
# The real program in tmux, ended by a signal instead of Exit: SIGTERM in the
# middle of a dialog, SIGHUP from a closed terminal, SIGINT and SIGQUIT from
# kill all write the settings file as Exit does and give the terminal back.
. "$(dirname "$0")/lib.sh"

# The pane's shell has one child while the program runs: the program, or the
# wrapper it runs under (valgrind in scripts/memcheck.sh).
prog_pid() { pgrep -P "$(tm display -p -t qmx '#{pane_pid}')"; }

# Waits until the settings file holds the text.
wait_ini() {
  local text=$1 end
  end=$(( $(date +%s%N) + 10 * 1000000000 ))
  while [ "$(date +%s%N)" -lt "$end" ]; do
    grep -qF -- "$text" "$WORK/QMXDESK.INI" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "settings file never held: $text"
}

# SIGTERM while the About box is open. No link (type 4): nothing to wait for.
write_ini "COMMODE  4 " "CROSSGRID YES NO"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
keys b
wait_for "Selecting menus and options :"
kill -TERM "$(prog_pid)"
status=$(wait_exit)
[ "$status" = 143 ] || fail "exit status $status, not death by SIGTERM"
# The settings file was written in full, with what was read kept.
grep -qF $'TRI  1  0  25  10  0  0 \r' "$WORK/QMXDESK.INI" || fail "settings file not written: $(cat -A "$WORK/QMXDESK.INI")"
grep -qF $'CROSSGRID YES NO\r' "$WORK/QMXDESK.INI" || fail "CROSSGRID lost"
grep -qF $'COMMODE  4 \r' "$WORK/QMXDESK.INI" || fail "COMMODE lost"
# The terminal is the shell's again, and standard error says what happened.
# tmux reads the program's last output in its own time: the message comes
# after the terminal is given back, so once it shows the rest must be done.
wait_for "qmxdesk: ended by SIGTERM: settings written to QMXDESK.INI"
[ "$(tm display -p -t qmx '#{alternate_on}')" = 0 ] || fail "the alternate screen is still on"
screen | grep -qF "Selecting menus and options :" && fail "the program's screen stayed"
stop_all

# The terminal window closes: SIGHUP, and nobody left to ask.
write_ini "COMMODE  4 " "CROSSGRID YES YES"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
# kill-server may lose its server before the answer ("server exited
# unexpectedly"): the settings file tells whether the hang-up came.
tm kill-server 2> /dev/null || true
wait_ini "LINKTRACE "
grep -qF $'CROSSGRID YES YES\r' "$WORK/QMXDESK.INI" || fail "CROSSGRID lost"

stop_all

# SIGINT and SIGQUIT (kill: the keys are no signals in raw mode) end it as
# SIGTERM does, and it dies of them.
for row in "INT 2" "QUIT 3"; do
  read -r sig num <<< "$row"
  write_ini "COMMODE  4 " "CROSSGRID NO YES"
  start_prog
  wait_for "Press any key to continue..." 20
  keys Space
  wait_for "QMX7300 : program QMXDESK"
  kill "-$sig" "$(prog_pid)"
  status=$(wait_exit)
  [ "$status" = $((128 + num)) ] || fail "SIG$sig: exit status $status"
  grep -qF $'TRI  1  0  25  10  0  0 \r' "$WORK/QMXDESK.INI" || fail "SIG$sig: settings file not written"
  grep -qF $'CROSSGRID NO YES\r' "$WORK/QMXDESK.INI" || fail "SIG$sig: CROSSGRID lost"
  wait_for "qmxdesk: ended by SIG$sig: settings written to QMXDESK.INI"
  [ "$(tm display -p -t qmx '#{alternate_on}')" = 0 ] || fail "SIG$sig: the alternate screen is still on"
  stop_all
done
echo "settings on signals: ok"
