#!/usr/bin/env bash
# The run's progress on the screen, with the real program in tmux against the
# simulator at 9600 baud: while the run lasts, its elapsed time and the time
# its timer sequence leaves; in the read-back, the points read of the points
# expected, rising to the total; after it, "Data read : N points".
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8

# Two triggers 1.5 s apart, then 300 of 1 ms: a run of some 3.3 s, then a
# block of 302 points, some 5 s at 9600 baud.
points=302
start_sim
ini_serial "TRI  1  0  2  1500  300  1  0  0 "
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
wait_for "Display data                  Exit"

keys a
wait_for "Ready to start"
keys Enter
wait_for "Run in progress"
# The run's length is known: row 16 gives the time since its start and the
# time left (at most the sequence's 3.3 s, rounded up).
wait_for "Elapsed 0:0" 10
text=$(row 16)
[[ "$text" =~ Elapsed\ 0:0[0-9],\ 0:0[0-4]\ left ]] || fail "row 16 in the run: [$text]"

# Row 16 during the read-back, captured until the result shows: every
# count read, in order.
wait_for "Data reading in progress" 30
counts=() timeleft=0
end=$(( $(date +%s%N) + 60000000000 ))
until shows "Data read :"; do
  deadline_left "$end" || fail "the read-back never ended"
  r=$(row 16)
  if [[ "$r" =~ ([0-9]+)\ of\ ([0-9]+)\ points ]]; then
    [ "${BASH_REMATCH[2]}" = "$points" ] || fail "points expected on row 16: [$r]"
    counts+=("${BASH_REMATCH[1]}")
    [[ "$r" =~ points,\ 0:0[0-9]\ left ]] && timeleft=1
  fi
  sleep 0.05
done

# The counts never go down, several of them came on the way, and the last
# one is the total.
distinct=0 prev=-1
for c in "${counts[@]}"; do
  [ "$c" -ge "$prev" ] || fail "the count went down: ${counts[*]}"
  [ "$c" -gt "$prev" ] && distinct=$((distinct + 1))
  prev=$c
done
[ "$distinct" -ge 3 ] || fail "too few counts on the way: ${counts[*]}"
[ "$prev" -le "$points" ] || fail "counted past the total: ${counts[*]}"
[[ "$(row 15)" == *"Data read : $points points  "* ]] || fail "row 15 after the read-back: [$(row 15)]"
r=$(row 16)
[[ "$r" == *"$points of $points points"* && "$r" != *left* ]] || fail "row 16 after the read-back: [$r]"
[ "$timeleft" = 1 ] || fail "no count gave the time left"
wait_for "Display data                  Exit" 30
echo "progress: ok (${#counts[@]} captures, $distinct counts)"
