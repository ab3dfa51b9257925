#!/usr/bin/env bash
# The real program in tmux: start-up without a settings file, the main screen
# as the operator sees it, the menu keys, Exit, the terminal given back, and
# the settings file written with the defaults.
. "$(dirname "$0")/lib.sh"

# No settings file: every default, COM1 on /dev/ttyS0 (absent or silent here).
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "QMX7300 : program QMXDESK"
expect_row 2 "║ QMX7300 : program QMXDESK                   KESTRAVO Instruments SA / ARDENZ ║"
expect_row 3 "╠══════════════════════════════════════════════════════════════════════════════╣"
row 7 | grep -qF "║   ║       Communications not open  [RS232-C serial interface]" || fail "row 7: $(row 7)"
expect_row 13 "║   ║  ╔══════════════════════════════════════════════════════════════╗"
row 14 | grep -qF "Communications                Offset adjustment" || fail "row 14: $(row 14)"
row 15 | grep -qF "Channel and Gain selection    Encoder initialization" || fail "row 15"
row 16 | grep -qF "Trigger Source mode           Motor" || fail "row 16"
row 17 | grep -qF "Trigger sequence              Sub commands" || fail "row 17"
row 18 | grep -qF "Data Acquisition              Read trigger counter" || fail "row 18"
row 20 | grep -qF "Show/Print data               About QMX" || fail "row 20"
row 21 | grep -qF "Save/Load data                Shell" || fail "row 21"
row 22 | grep -qF "Display data                  Exit" || fail "row 22"

# The About box by its hot letter, then back.
keys b
wait_for "Selecting menus and options :"
keys Escape
wait_gone "Selecting menus and options :"
# Tab twice and Shift-Tab twice come back to About QMX; ENTER opens it.
keys Tab Tab BTab BTab Enter
wait_for "Selecting menus and options :"
keys Escape
wait_gone "Selecting menus and options :"

# x leaves; the terminal is back to the shell's screen (no alternate screen).
keys x
status=$(wait_exit)
[ "$status" = 0 ] || fail "exit status $status"
screen | grep -qF "QMX7300 : program QMXDESK" && fail "the program's screen stayed after exit"

# The settings file holds exactly the defaults.
expected=$(mktemp)
{
  printf 'SCREEN_COLOR  1  : 1 = COLOR, 0 = B/W\r\n'
  printf 'COMMODE  1 \r\n'
  printf 'RS232  1  9600  8  1  0  0  0 \r\n'
  printf 'IEEE QMX  1  7  701 \r\n'
  printf 'OUTFILE QMX.DAT . *.DAT\r\n'
  printf 'CHANNEL  2  3  0  0 \r\n'
  printf 'TRSMODE  1  0  0 \r\n'
  printf 'CROSSGRID NO YES\r\n'
  printf 'REPETITIVE  1 \r\n'
  printf 'INCREMENT   0 \r\n'
  printf 'PERIODE  0 \r\n'
  printf 'TIMEMODE SSY\r\n'
  printf 'BREAK YES\r\n'
  printf 'TRI  1  0  25  10  0  0 \r\n'
  for _ in 1 2 3 4 5 6; do printf 'TRI  0  0  0  0  0  0 \r\n'; done
  printf 'COMPORT1 /dev/ttyS0\r\nCOMPORT2 /dev/ttyS1\r\nCOMPORT3 /dev/ttyS2\r\nCOMPORT4 /dev/ttyS3\r\n'
  printf 'GPIBLIBRARY libgpib.so.0\r\nPRINTER lp\r\nFRONTEND AUTO\r\nMEMORY 0\r\nLINKTRACE \r\n'
} > "$expected"
cmp "$expected" "$WORK/QMXDESK.INI" || { diff <(cat -A "$expected") <(cat -A "$WORK/QMXDESK.INI") >&2; fail "settings file differs from the defaults"; }
