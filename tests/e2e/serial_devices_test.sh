#!/usr/bin/env bash
# The device of a COM port chosen in the RS-232-C dialog: the list is read
# from the folders of SERIALDEVICES, here a scratch by-id folder holding a
# stable name for the simulator's pseudo-terminal and a scratch dev folder
# with a ttyUSB and a ttyACM name for it. Picking the stable name and OK opens
# the link on it; Cancel puts the device back; Exit keeps the choice in
# COMPORT1 and the folders in SERIALDEVICES.
. "$(dirname "$0")/lib.sh"

start_sim
pty=$(readlink "$WORK/tty")
[ -c "$pty" ] || fail "the simulator's line is no device: $pty"
mkdir "$WORK/by-id" "$WORK/dev" "$WORK/empty"
stable="$WORK/by-id/usb-QMX_Adapter_0042-if00-port0"
ln -s "$pty" "$stable"
ln -s "$pty" "$WORK/dev/ttyUSB7"
ln -s "$pty" "$WORK/dev/ttyACM0"
ln -s /nowhere "$WORK/dev/ttyUSB8"   # leads nowhere: not listed
: > "$WORK/dev/ttyUSB9"              # a plain file: not listed
ln -s "$pty" "$WORK/dev/console"     # not a serial name: not listed
write_ini "COMPORT1 $WORK/nothing" "GPIBLIBRARY $QMXGPIBLIB" "SERIALDEVICES $WORK/by-id $WORK/dev"

start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications not open"
keys c
wait_for "RS232-C interface"
expect_screen "COM1 = $WORK/nothing"

# The list: the stable name first (its folder first), then the dev folder's
# names in order, each with what it is and the user's access.
keys Right
wait_for "Device of COM1"
expect_screen "by-id/usb-QMX_Adapter_0042-if00-port0"
listed=$(screen | sed -n '7,18p')
grep -q "by-id/usb-QMX_Adapter_0042-if00-port0 *= ${pty#/dev/} *read/write" <<< "$listed" || fail "stable name: $listed"
grep -q "$WORK/dev/ttyACM0 *USB modem *read/write" <<< "$listed" || fail "ttyACM0: $listed"
grep -q "$WORK/dev/ttyUSB7 *USB serial *read/write" <<< "$listed" || fail "ttyUSB7: $listed"
[ "$(grep -c "read/write\|no access\|no: " <<< "$listed")" = 3 ] || fail "three devices expected: $listed"
[ "$(grep -n "ttyACM0" <<< "$listed" | cut -d: -f1)" = 2 ] || fail "order: $listed"
[[ "$(row 19)" == *"║ $stable "* ]] || fail "row 19: $(row 19)"
expect_screen "Read and write allowed"

# Down twice to ttyUSB7, Up back to ttyACM0 and ENTER: chosen; the dialog
# shows it. ESC in the dialog puts COM1's device back.
keys Down Down Up
# Row 19 names the selected one in full (followed by blanks to the frame,
# where its list line goes on with its kind).
wait_for "$WORK/dev/ttyACM0$(printf '%30s' '')"
keys Enter
wait_gone "Device of COM1"
wait_for "COM1 = $WORK/dev/ttyACM0"
keys Escape
wait_gone "RS232-C interface"
keys c
wait_for "COM1 = $WORK/nothing"

# ESC in the list changes nothing; the stable name with OK and the dialog's
# OK opens the link on it.
keys Right
wait_for "Device of COM1"
keys Down Escape
wait_gone "Device of COM1"
expect_screen "COM1 = $WORK/nothing"
keys Right
wait_for "Device of COM1"
keys Tab Enter
wait_gone "Device of COM1"
wait_for "usb-QMX_Adapter_0042-if00-port0"
keys Enter
wait_for "Communications OK"

keys x
[ "$(wait_exit)" = 0 ] || fail "exit status"
stop_prog
grep -qxF "COMPORT1 $stable"$'\r' "$WORK/QMXDESK.INI" || fail "COMPORT1 not kept: $(grep COMPORT1 "$WORK/QMXDESK.INI")"
grep -qxF "SERIALDEVICES $WORK/by-id $WORK/dev"$'\r' "$WORK/QMXDESK.INI" || fail "SERIALDEVICES not kept"

# An empty folder and a missing one list nothing, and the box says where it
# looked; OK there changes nothing.
write_ini "COMPORT1 $WORK/nothing" "SERIALDEVICES $WORK/empty $WORK/missing"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications not open"
keys c Right
wait_for "No serial device in $WORK/empty $WORK/missing"
keys Enter
wait_gone "Device of COM1"
expect_screen "COM1 = $WORK/nothing"
echo "serial device list: ok"
