#!/usr/bin/env bash
# Start-up against the simulator: over IEEE-488 from the settings file, and
# with an instrument that does not answer, which shows the link as not open
# and gets no set-up command.
. "$(dirname "$0")/lib.sh"

start_sim
write_ini "COMMODE  2 " "GPIBLIBRARY $QMXGPIBLIB"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [IEEE-488 National Board ]"
received | grep -qxF "CHA,*" || fail "no channel set-up over IEEE-488: $(received | tr '\n' ' ')"
keys x
wait_exit > /dev/null
stop_all

# A silent instrument on the serial line: two status requests of the test
# (retries 2), then nothing more.
start_sim
sim_ctl fault silence on > /dev/null
ini_serial
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications not open  [RS232-C serial interface]"
[ "$(received | tr '\n' ' ')" = "STB,1 STB,1 " ] || fail "a silent instrument was sent: $(received | tr '\n' ' ')"
keys x
wait_exit > /dev/null
