#!/usr/bin/env bash
# An instrument that falls silent on an open serial line (switched off, the
# cable pulled): the status panel says it does not answer, in red, and the
# bottom row names the port and its line settings; the poll goes on at its
# pace, with no panel redrawn while nothing changes; once the instrument
# answers again the panel is back to "Communications OK" without a key.
. "$(dirname "$0")/lib.sh"

LINK="RS232-C serial interface"

# Number of commands the simulator has received so far.
count() { received | wc -l; }
# Waits until the simulator has received at least n status-3 polls after
# line `from` of its list.
wait_polls() {
  local from=$1 n=$2 end
  end=$(( $(date +%s%N) + 60000000000 ))
  until [ "$(received | tail -n +"$((from + 1))" | grep -cxF "STB,3")" -ge "$n" ]; do
    deadline_left "$end" || fail "fewer than $n polls came: $(received | tail -n +"$((from + 1))" | tr '\n' ' ')"
    sleep 0.1
  done
}
# Fails unless everything received after line `from` is a status-3 poll:
# the panel, which reads the gains when it is drawn, was not redrawn.
only_polls() {
  local from=$1 what=$2 others
  others=$(received | tail -n +"$((from + 1))" | grep -vxF "STB,3" | tr '\n' ' ' || true)
  [ -z "$others" ] || fail "$what: the panel was redrawn (sent $others)"
}
# The bottom row inside the frame: blank but for its edges.
bottom_clear() { [ "$(row 24)" = "║$(printf '%78s' '')║" ]; }
# The colour the terminal was given for the text on row 7 (the escape
# sequences just before it; blanks before them may come with sequences of
# their own).
row7_colour() {
  local esc=$'\e'
  tm capture-pane -p -e -t qmx | sed -n 7p | grep -E 'Communications|Instrument' |
    sed -E 's/(Communications|Instrument).*//' | grep -oE "(${esc}\[[0-9;]*m)+\$" | cat -v
}

start_sim
ini_serial "FRONTEND TERMINAL"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [$LINK]"
bottom_clear || fail "row 24 not clear with the link up: $(row 24)"
mode_line=$(row 9)
channel_line=$(row 8)
ok_colour=$(row7_colour)
[ -n "$ok_colour" ] || fail "no colour read on row 7: $(tm capture-pane -p -e -t qmx | sed -n 7p | cat -v)"

# The instrument falls silent.
sim_ctl fault silence on > /dev/null
silent_from=$(count)
wait_for "Instrument does not answer  [$LINK]" 60
row 7 | grep -qF "║   ║       Instrument does not answer  [$LINK]" || fail "row 7: $(row 7)"
shows "Communications OK" && fail "still told as OK"
row 24 | grep -qF "$WORK/tty 9600 8N1 : no answer from the instrument" || fail "row 24: $(row 24)"
# No reply is no news: the channels and the mode stay as the operator set
# them, on the panel and in the settings file written at exit.
[ "$(row 8)" = "$channel_line" ] || fail "channels changed while silent: [$(row 8)], was [$channel_line]"
[ "$(row 9)" = "$mode_line" ] || fail "mode line changed while silent: [$(row 9)], was [$mode_line]"
# Red as the not-open line, not the black of the OK line.
silent_colour=$(row7_colour)
[ -n "$silent_colour" ] && [ "$silent_colour" != "$ok_colour" ] ||
  fail "row 7 kept the colour of the OK line ($ok_colour)"

# The poll goes on while silent, no faster than a command a second, and the
# panel is not redrawn while the state stays the same.
steady=$(count)
wait_polls "$steady" 4
only_polls "$steady" "while silent"
# A poll sends its command 3 times, 2 s of silence apart; the next one comes
# a second after it gave up. Any 4 sends in a row thus span 2 + 2 + 3 s;
# polls back to back would make it 6.
spans=$(sed -n 's/^\([0-9.]*\) < .*/\1/p' "$WORK/trace" | tail -n +"$((steady + 1))" |
  awk '{ t[NR] = $1 } NR >= 4 && t[NR] - t[NR - 3] < 6.7 { printf "%.3f ", t[NR] - t[NR - 3] }')
[ -z "$spans" ] || fail "polls of the silent instrument back to back (4 sends in $spans s)"

# It answers again: OK comes back by itself and the bottom row is cleared.
sim_ctl fault silence off > /dev/null
wait_for "Communications OK  [$LINK]" 60
shows "does not answer" && fail "the silent line stayed"
bottom_clear || fail "row 24 not cleared: $(row 24)"
[ "$(row 9)" = "$mode_line" ] || fail "mode line not back: [$(row 9)], was [$mode_line]"
[ "$(row7_colour)" = "$ok_colour" ] || fail "row 7 not back to the OK colour: $(row7_colour)"
steady=$(count)
wait_polls "$steady" 3
only_polls "$steady" "after the instrument answered again"

keys x
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
