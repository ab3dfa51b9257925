#!/usr/bin/env bash
# A save the system refuses, with the real program under a file size limit
# of 1 KB: the run's data do not fit, the program says so instead of "saved",
# the file that was there stays as it was and nothing else is left behind,
# and Exit still asks about the data never saved.
. "$(dirname "$0")/lib.sh"

mkdir "$WORK/runs"
printf 'the previous file\r\n' > "$WORK/runs/run1.DAT"
start_sim
ini_serial
rm -f "$WORK/exit"
tm new-session -d -s qmx -x 80 -y 25 -c "$WORK" \
  "ulimit -f 1; env -u DISPLAY -u WAYLAND_DISPLAY QMXSIM_GPIB_SOCKET='$WORK/gpib.sock' TERM=tmux-256color '$QMXDESK'; echo \$? > '$WORK/exit'; sleep 600"
tm set-option -t qmx status off > /dev/null
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"

keys l
wait_for "File's name :"
keys BTab "$WORK/runs" Tab
wait_for "Directory   : $WORK/runs/"
keys "run1" Enter
wait_for "File run1.DAT already exists : overwrite it ?"
keys y
wait_for "Can not write file $WORK/runs/run1.DAT : file too large"
expect_screen "< OK >"
screen | grep -qF "saved" && fail "a failed save was shown as saved"
keys Enter
# The dialog stays open for another try; the old file is whole.
wait_for "File's name :"
[ "$(cat "$WORK/runs/run1.DAT")" = $'the previous file\r' ] || fail "the previous file changed"
[ "$(ls -A "$WORK/runs")" = run1.DAT ] || fail "left behind: $(ls -A "$WORK/runs")"
keys Escape
wait_gone "File's name :"
keys x
wait_for "Last data not saved : exit ?"
keys y
wait_exit > /dev/null
