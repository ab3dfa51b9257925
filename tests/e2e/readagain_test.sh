#!/usr/bin/env bash
# A read-back cut short by the line hanging up, with the real program in tmux
# against the simulator: the question gives how many of how many points
# arrived; YES reads all of them again, NO keeps the part that came with
# "(incomplete)" in its title.
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8

# 400 triggers 1 ms apart: their block takes some 6 s at 9600 baud.
points=400
start_sim
ini_serial "TRI  1  0  $points  1  0  0 "
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

# Whether the trace has the block of the last ENQ going out.
received_block() { tail -n 2 "$WORK/trace" | head -1 | grep -q ' < ENQ$' && tail -n 1 "$WORK/trace" | grep -q ' > .* A'; }

# Starts a run and hangs the line up while its block comes; waits for the
# question and sets got to how many points it says arrived.
cut_run() {
  keys a
  if [ "${1:-}" = unsaved ]; then
    wait_for "Last data not saved : continue ?"
    keys y
  fi
  wait_for "Ready to start"
  keys Enter
  wait_for "Data reading in progress" 30
  # Once the block is on its way (ENQ answered in the trace), a second of
  # it, some 60 of the points, before the line goes.
  local end=$(( $(date +%s%N) + 30000000000 ))
  until received_block; do deadline_left "$end" || fail "the block never came"; sleep 0.05; done
  sleep 1
  sim_ctl hangup > /dev/null
  wait_for " points read : read again ?" 30
  local text
  text=$(screen | grep -o "Data incomplete : [0-9]* of [0-9]* points read : read again ?") ||
    fail "the question does not give the counts"
  got=${text#Data incomplete : }; got=${got%% *}
  [[ "$text" == *" of $points points read : read again ?" ]] || fail "the question: $text"
  [ "$got" -gt 0 ] && [ "$got" -lt "$points" ] || fail "the question says all points arrived: $text"
}

# The table on its last page (End) ends with point $1.
expect_last() {
  keys p
  wait_for "< Print >"
  wait_row 12 "    0)"
  keys End
  local r=$(( $1 < 10 ? 12 + $1 : 22 ))
  wait_row "$r" "$(printf '%5d)' "$1")"
  [ -z "$(table_row $((r + 1)) | tr -d ' ')" ] || [ "$r" = 22 ] || fail "rows after point $1"
  keys x
  wait_for "Display data                  Exit"
}

# YES, with the line back: everything is read again, up to the run's last
# point.
cut_run
sim_ctl reconnect > /dev/null
keys y
wait_for "Data read " 60
wait_for "Display data                  Exit"
expect_last $points

# NO: the part that came is kept, and says so in its title.
# The line is still the one that hung up: the main screen says it is lost.
cut_run unsaved
sim_ctl reconnect > /dev/null
keys n
wait_for "Communication lost ! some parameters any more valid"
keys Enter
wait_gone "Communication lost !"
wait_for "Display data                  Exit"
expect_last "$got"
keys d
wait_for "Data display"
keys 1
wait_for "File: "
expect_row 1 "File: NTITLED (incomplete)"
[ "$(row 1 | cut -c60-)" = "$(printf '%3d' "$got")  PTS" ] || fail "graph row 1: $(row 1)"
echo "readagain: ok"
