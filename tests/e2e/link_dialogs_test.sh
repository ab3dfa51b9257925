#!/usr/bin/env bash
# The instrument link in the real program against the simulator: the start-up
# test on the serial line, a mode changed at the instrument, a hang-up seen
# from the main screen and the RS-232-C dialog bringing the line back, the
# hand-over to the IEEE-488 dialog and the bus through the GPIB library, a
# device that is not found, and a port that does not exist.
. "$(dirname "$0")/lib.sh"

status_row() { row 7 | sed 's/^║   ║       //; s/[[:space:]]*║.*$//'; }
expect_status() {
  local want=$1 got
  wait_for "$want"
  got=$(status_row)
  [ "$got" = "$want" ] || fail "status row: expected [$want], got [$got]"
}

start_sim
ini_serial "COMPORT2 $WORK/no-such-port"
start_prog
wait_for "Press any key to continue..." 20
keys Space
expect_status "Communications OK  [RS232-C serial interface]"
[ "$(received | head -3 | tr '\n' ' ')" = "STB,1 STB,2 STB,4 " ] || fail "start-up test: $(received | head -5)"

# The trigger source mode changed at the instrument reaches the panel by the poll.
sim_ctl mode 6 > /dev/null
wait_for "External trigger"

# The line hangs up: the next poll reports it once, the panel shows it.
sim_ctl hangup > /dev/null
wait_for "Communication lost ! some parameters any more valid"
keys Enter
expect_status "Communications not open  [RS232-C serial interface]"

# The line is back (a new pty behind the same path): the dialog reopens it.
sim_ctl reconnect > /dev/null
keys c
wait_for "RS232-C interface"
expect_screen "micro-switches (1-10) : 0111000000"
keys Enter
expect_status "Communications OK  [RS232-C serial interface]"

# Handed over to the IEEE-488 dialog and left there with ESC: the serial link
# is still the one in use, and the poll still reaches the instrument.
keys c
wait_for "RS232-C interface"
keys Tab Tab Tab Tab Tab Tab Tab Enter
wait_for "IEEE-488 interface"
keys Escape
wait_gone "IEEE-488 interface"
expect_status "Communications OK  [RS232-C serial interface]"
sim_ctl mode 1 > /dev/null
wait_for "Timer  "

# "< IEEE-488 >" hands over; ENTER on the link type opens the bus.
keys c
wait_for "RS232-C interface"
keys Tab Tab Tab Tab Tab Tab Tab Enter
wait_for "IEEE-488 interface"
expect_screen "micro-switches (1-10) : 1000000010"
row 11 | grep -qF "Device's name   :    QMX" || fail "row 11: $(row 11)"
keys Enter
expect_status "Communications OK  [IEEE-488 National Board ]"

# Another device name: not found, the state says so.
keys c
wait_for "IEEE-488 interface"
keys Tab X Y Z
wait_for "Device's name   :    XYZ"
keys Enter
wait_for "Communication port not open"
keys Enter
expect_status "Communications not open  [IEEE-488 National Board ]"

# Back to RS-232-C on COM2, which has no device: the reason is shown with the message.
keys c
wait_for "IEEE-488 interface"
keys BTab BTab Enter
wait_for "RS232-C interface"
keys Down Enter
wait_for "Communication port not open"
expect_screen "no serial port $WORK/no-such-port"
keys Enter
expect_status "Communications not open  [RS232-C serial interface]"

# The settings written at exit hold the link as the dialogs left it.
keys x
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
grep -qa $'^COMMODE  1 \r$' "$WORK/QMXDESK.INI" || fail "COMMODE: $(grep -a COMMODE "$WORK/QMXDESK.INI")"
grep -qa $'^RS232  2  9600  8  1  0  0  0 \r$' "$WORK/QMXDESK.INI" || fail "RS232: $(grep -a RS232 "$WORK/QMXDESK.INI")"
grep -qa $'^IEEE XYZ  1  7  701 \r$' "$WORK/QMXDESK.INI" || fail "IEEE: $(grep -a IEEE "$WORK/QMXDESK.INI")"
echo "link dialogs: ok"
