#!/usr/bin/env bash
# The window's display lost under the program: the X server killed, the
# program's X connection killed by another client (xdotool windowkill, as
# xkill does) or its window destroyed by another client, in the states the
# program waits in (the main screen, a dialog, the graph, a reply on the
# link, the Shell's terminal). Each time the program ends with status 1, says
# why on standard error, writes QMXDESK.INI and names unsaved data. SIGINT
# and SIGQUIT end the window as SIGTERM does; SIGPIPE does not end it.
. "$(dirname "$0")/lib.sh"

trap 'stop_x; cleanup' EXIT
start_xvfb
. "$(dirname "$0")/windowlib.sh"
export TERMINAL=xterm SHELL=/bin/sh
ulimit -c 0  # the SIGQUIT case must leave no core file behind

# A new X server and the program on its main screen, with a settings file
# that has no MEMORY line: the program's own file has one.
begin() {
  stop_x
  start_xvfb
  ini_serial "FRONTEND WINDOW"
  start_window
  pass_logo
}

# The end of the program after the display was lost in state $1: status 1,
# no abort, the reason $2 on standard error, the settings written, and
# unsaved data named when $3 is "unsaved".
expect_lost() {
  local state=$1 why=$2 unsaved=${3:-} status
  status=$(wait_exit 20)
  [ "$status" = 1 ] || fail "$state: exit status $status: $(cat "$WORK/prog.err")"
  grep -qxF "qmxdesk: $why: settings written to QMXDESK.INI" "$WORK/prog.err" ||
    fail "$state: standard error: $(cat "$WORK/prog.err")"
  grep -q "^MEMORY 0" "$WORK/QMXDESK.INI" || fail "$state: settings file not written"
  if [ "$unsaved" = unsaved ]; then
    grep -qF "last data not saved" "$WORK/prog.err" || fail "$state: unsaved data not named: $(cat "$WORK/prog.err")"
  else
    grep -qF "last data not saved" "$WORK/prog.err" && fail "$state: unsaved data named where there were none"
  fi
  PROG_PID=
}

kill_x() { kill "$XVFB_PID"; wait "$XVFB_PID" 2> /dev/null || true; XVFB_PID=; }
gone_msg="the window's display went away"

start_sim

# The main screen, idle between its polls: the X server ends.
begin
kill_x
expect_lost "main screen" "$gone_msg"

# A dialog open (the channels, over the panel): another client kills the
# program's X connection.
begin
xdotool key Down
wait_cell 15 15 "$black $grey"
xdotool key Return
wait_cell 11 40 "$grey"
xdotool windowkill "$WID"
expect_lost "dialog" "$gone_msg"

# The graph of a run that was never saved: the X server ends.
begin
xdotool key a
# "Ready to start" is up once the instrument is polled after "DSP,,RDY ".
end=$(( $(date +%s) + 15 ))
until received | sed -n '/^DSP,,RDY /,$p' | sed -n 2p | grep -q .; do
  [ "$(date +%s)" -lt "$end" ] || fail "never ready to start: $(received | tail -3)"
  sleep 0.1
done
xdotool key Return
end=$(( $(date +%s) + 20 ))
until received | grep -qxF "ENQ"; do [ "$(date +%s)" -lt "$end" ] || fail "no read-back"; sleep 0.1; done
wait_cell 11 40 "$cyan"
xdotool type d
wait_cell 15 12 "$grey"
xdotool type 1
wait_curve
kill_x
expect_lost "graph" "$gone_msg" unsaved
# The run's data outlive the display: the recovery copy holds every point of
# the run (TRI of the settings: 25 triggers) and standard error says where.
grep -qF "last data not saved: they are in $WORK/RECOVER.DAT" "$WORK/prog.err" ||
  fail "graph: where the data are not said: $(cat "$WORK/prog.err")"
[ -f "$WORK/RECOVER.DAT" ] || fail "graph: no RECOVER.DAT"
tr -d '\r' < "$WORK/RECOVER.DAT" | grep -qE '^ *25\)' || fail "graph: RECOVER.DAT lacks the run's last point"
tr -d '\r' < "$WORK/RECOVER.DAT" | grep -qx 'END' || fail "graph: RECOVER.DAT is not whole"

# A reply awaited on the link: every reply comes a minute late, the next
# poll is sent, the X server ends.
begin
polls=$(received | grep -cxF "STB,3" || true)
sim_ctl fault late 60000 > /dev/null
end=$(( $(date +%s) + 20 ))
until [ "$(received | grep -cxF "STB,3" || true)" -gt "$polls" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "no poll sent"
  sleep 0.1
done
kill_x
expect_lost "link" "$gone_msg"
sim_ctl fault clear > /dev/null

# The Shell's terminal emulator open, the program waiting for it: the X
# server ends (and the terminal emulator with it).
begin
before=$(xdotool search --class xterm 2>/dev/null | wc -l || true)
xdotool key h
end=$(( $(date +%s) + 15 ))
until [ "$(xdotool search --class xterm 2>/dev/null | wc -l || true)" -gt "$before" ]; do
  [ "$(date +%s)" -lt "$end" ] || fail "no terminal emulator came up for the shell"
  sleep 0.1
done
kill_x
expect_lost "shell" "$gone_msg"

# The window destroyed by another client while the connection stays.
begin
xclient destroy
expect_lost "destroyed window" "the window was destroyed"

# SIGINT and SIGQUIT end the window as SIGTERM does (settings written, the
# program dies of the signal); a SIGPIPE before SIGTERM ends nothing.
for sig in INT QUIT PIPE; do
  begin
  pid=$(pgrep -P "$PROG_PID" -x qmxdesk) || fail "no qmxdesk process"
  want=$(( 128 + $(kill -l "$sig") ))
  if [ "$sig" = PIPE ]; then kill -PIPE "$pid"; kill -TERM "$pid"; want=143; fi
  [ "$sig" = PIPE ] || kill -"$sig" "$pid"
  status=$(wait_exit 20)
  [ "$status" = "$want" ] || fail "SIG$sig: exit status $status: $(cat "$WORK/prog.err")"
  grep -q "^MEMORY 0" "$WORK/QMXDESK.INI" || fail "SIG$sig: settings file not written"
  PROG_PID=
done
echo "window display test passed"
