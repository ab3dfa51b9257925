#!/usr/bin/env bash
# The instrument dialogs from the main menu, in tmux against the simulator:
# each opens, works and closes back to the main screen, and the simulator
# receives what the operator asked for.
. "$(dirname "$0")/lib.sh"

start_sim
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"
main=$(screen)

# Commands received since the mark, without the main screen's polls.
mark() { received | wc -l > "$WORK/mark"; }
since() { received | tail -n +"$(( $(cat "$WORK/mark") + 1 ))" | grep -v '^STB,3$' || true; }
back_to_main() {
  local end=$(( $(date +%s) + 10 ))
  while [ "$(date +%s)" -le "$end" ]; do
    [ "$(screen | sed -n '13,25p')" = "$(printf '%s\n' "$main" | sed -n '13,25p')" ] && return 0
    sleep 0.05
  done
  fail "the main screen's menu did not come back"
}
expect_sent() { since | grep -qxF -- "$1" || { since >&2; fail "not sent: $1"; }; }

# Channel and gain: Down on the channel field selects another combination,
# which the instrument follows at once; ESC sends the settings of the entry back.
mark
keys g
wait_for "Channel and gain setting"
keys Down
keys Escape
back_to_main
[ "$(since | grep -v '^\(STB,[124]\|RGA,[AB]\)$' | tail -n 3 | tr '\n' ' ')" = "CHA,* SGA,A,1 SGA,B,1 " ] ||
  fail "ESC in the channel dialog did not put the channels back: $(since | tr '\n' ' ')"

# Trigger source mode: r, 1024 cycles, the index search found by the
# simulator's index mark, then the motor box.
mark
keys s
wait_for "Trigger Source Mode"
keys r
wait_for "Number of cycles per turn"
keys 1 0 2 4 Enter
wait_for "Inititialization of encoder position"
expect_sent "TRS,E,1024"
# The search turns the motor; at its own speed the simulator crosses the
# index mark within a tenth of a second, gone before a loaded machine shows
# the wait. Crept along, the mark comes when the test gives it.
sim_ctl set motor-speed 0.001 > /dev/null
keys Enter
wait_for "QMX is waiting for index or synchronization signal"
sim_ctl index > /dev/null
wait_for "Encoder position initialized"
sim_ctl set motor-speed 4096 > /dev/null
keys Enter
wait_for "Motor motion"
keys Escape
back_to_main
row 9 | grep -qF "Rotational incremental encoder with 1024 cycles" || fail "mode line: $(row 9)"
expect_sent "IND,+"

# Trigger sequence: opens and closes.
keys t
wait_for "Trigger Sequence"
keys Escape
back_to_main

# Sub commands: short circuit on channel A, accepted; the panel shows it.
mark
keys u
wait_for "Sub commands menu"
keys Down Enter
back_to_main
since | grep -q '^ISC,A,' || { since >&2; fail "no ISC command"; }

# Motor: START + is sent; the next opening offers STOP.
mark
keys m
wait_for "Motor motion"
keys Up Enter
back_to_main
keys m
wait_for "Motor motion"
expect_screen "STOP"
keys Escape
back_to_main

# Trigger counter, About box and the version box.
keys r
wait_for "Trigger counter :"
keys Escape
back_to_main
keys b
wait_for "Selecting menus and options :"
keys Enter
wait_for "OK"
keys Space
keys Escape
back_to_main

keys x
wait_exit > /dev/null
