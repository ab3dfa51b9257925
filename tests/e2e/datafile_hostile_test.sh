#!/usr/bin/env bash
# A data file whose fast-mode line holds values the fast-mode dialog could
# never make, loaded by the real program in fast mode: the data load, the
# program says once that its settings were kept, the next run sends the
# instrument those settings, and the settings file keeps them at Exit.
. "$(dirname "$0")/lib.sh"

mkdir "$WORK/runs"
sed '7s/^.*\r$/CMS,99999999999,-1e30,1 per.: 1e39[ms] Arra.\r/' \
  "$(dirname "$0")/../unit/datafiles/FAST.DAT" > "$WORK/runs/HOSTILE.DAT"
grep -q '^CMS,99999999999,' "$WORK/runs/HOSTILE.DAT" || fail "the file was not made"
start_sim
ini_serial "TRSMODE  2  0  0 " "REPETITIVE  4 " "INCREMENT   100 " "PERIODE  1000000 " "TIMEMODE SSY"
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"

keys l
wait_for "File's name :"
keys BTab "$WORK/runs" Tab
wait_for "Directory   : $WORK/runs/"
keys "HOSTILE" Tab Tab Enter
wait_for "File HOSTILE.DAT loaded"
keys Enter
wait_for "Fast mode settings of the file not valid : kept"
keys Enter
wait_gone "Fast mode settings of the file not valid"
wait_gone "File's name :"
shows "not valid" && fail "the message came twice"

# A run sends the settings in force, then ESC at Ready leaves it.
keys a
wait_for "Ready to start"
keys Escape
wait_gone "Ready to start"
cms=$(received | grep '^CMS,' || true)
[ -n "$cms" ] || fail "the run sent no fast-mode settings"
[ "$(sort -u <<< "$cms")" = "CMS,4,100,0" ] || fail "fast-mode settings sent: $cms"

keys x
wait_exit > /dev/null
ini=$(tr -d '\r' < "$WORK/QMXDESK.INI")
grep -Eq '^REPETITIVE +4 *$' <<< "$ini" || fail "settings file: $(grep REPETITIVE <<< "$ini")"
grep -Eq '^INCREMENT +100 *$' <<< "$ini" || fail "settings file: $(grep INCREMENT <<< "$ini")"
grep -Eq '^PERIODE +1000000 *$' <<< "$ini" || fail "settings file: $(grep PERIODE <<< "$ini")"
