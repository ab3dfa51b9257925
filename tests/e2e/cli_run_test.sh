#!/usr/bin/env bash
# qmxdesk run with the real binary against the simulator: the data file it
# saves loads in the program and shows the table of an interactive run with
# the same settings and seed (up to the offset drift between the two
# moments); the same over the GPIB library; the settings file untouched; the
# refusals before anything is sent; every fault with its status and message:
# a port that cannot be opened, a silent instrument, a refused trigger
# sequence, a failed autotest, a hang-up in the read-back and SIGINT in the
# acquisition (both saving what arrived).
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/table.sh"
export LC_ALL=C.UTF-8 QMXSIM_GPIB_SOCKET="$WORK/gpib.sock"
cd "$WORK"

# Runs qmxdesk with the arguments, standard input closed to the terminal.
run() {
  set +e
  "$QMXDESK" "$@" < /dev/null > "$WORK/out" 2> "$WORK/err"
  status=$?
  set -e
}
expect_status() { [ "$status" = "$1" ] || fail "$2: status $status, want $1: $(cat "$WORK/err")"; }
expect_err() { grep -qF -- "$1" "$WORK/err" || fail "standard error lacks [$1]: $(cat "$WORK/err")"; }
# The number of points of a data file, as the program's loader reads it.
points_of() { "$QMXDESK" export "$1" | grep -c '^[0-9]' ; }

run --help
expect_status 0 --help
grep -qF "qmxdesk run [-s SETTINGS] -o OUT.DAT [--csv OUT.csv]" out || fail "--help lacks the run form"

# ---- refusals before the link is opened: status 2 or 3, nothing sent, no file ----
start_sim --seed 5
ini_serial
cp QMXDESK.INI settings.orig
for args in "run" "run -o RUN.CSV" "run -o X.DAT --bogus" "run -o X.DAT extra" "run -s missing.ini -o X.DAT" \
  "run -o X.DAT --csv X.DAT" "run -o"; do
  run $args
  expect_status 2 "$args"
  grep -q "^usage: qmxdesk run\|settings file" err || fail "$args: no usage or settings line: $(cat err)"
done
run run -o "$WORK/nofolder/X.DAT"
expect_status 3 "an output folder that is not there"
expect_err "can not write $WORK/nofolder/X.DAT: No such file or directory"
[ -z "$(received)" ] || fail "a refused run sent commands: $(received | head -3)"
ls X.DAT RUN.CSV 2> /dev/null && fail "a refused run left a file"

# ---- the interactive run of the same settings and seed ----
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK  [RS232-C serial interface]"
keys a
wait_for "Ready to start"
keys Enter
wait_for "Data read " 20
wait_for "Display data                  Exit"
keys p
wait_for "< Print >"
table_listing "$WORK/measured.txt" 25
keys x
wait_for "Display data                  Exit"
keys x
wait_for "Last data not saved : exit ?"
keys y
[ "$(wait_exit)" = 0 ] || fail "exit status of the interactive run"
stop_all
cp settings.orig QMXDESK.INI

# ---- qmxdesk run on a fresh simulator of the same seed ----
start_sim --seed 5
touch -d '2001-01-01' QMXDESK.INI
run run -o RUN.DAT --csv run.csv
expect_status 0 "run over the serial line"
expect_err "qmxdesk: opening the link"
expect_err "qmxdesk: 25 points saved in RUN.DAT"
cmp -s QMXDESK.INI settings.orig || fail "run rewrote the settings file"
[ "$(stat -c %Y QMXDESK.INI)" = "$(date -d 2001-01-01 +%s)" ] || fail "run touched the settings file"
received | grep -qxF "RUN" || fail "RUN was not sent"
grep -q "^# title: QMX7300 : *RUN.DAT" run.csv || fail "the export: $(head -2 run.csv)"
[ "$(points_of RUN.DAT)" = 26 ] || fail "RUN.DAT does not load with 26 rows"

# The file in the program's table, against the interactive run's table.
start_prog
wait_for "Press any key to continue..." 20
keys Space
wait_for "Communications OK"
keys l
wait_for "File's name :"
keys BTab
keys "$WORK"
keys Tab
wait_for "Directory   : $WORK/"
keys "RUN.DAT" Tab Tab
keys Enter
wait_for "File RUN.DAT loaded"
keys Enter
wait_gone "File's name :"
keys p
wait_for "< Print >"
table_listing "$WORK/loaded.txt" 25
keys x
wait_for "Display data                  Exit"
keys x
wait_exit > /dev/null
stop_prog
# Rows 5 to 9 of the view (channels, trigger mode and sequence, column
# names) are the same; the points have the same indices and abscissae, and
# values that differ by no more than the offsets drifted between the runs.
diff <(sed -n 4,9p measured.txt) <(sed -n 4,9p loaded.txt) > head.diff || fail "header rows differ: $(cat head.diff)"
python3 - measured.txt loaded.txt << 'EOF' || fail "the loaded table is not the interactive run's"
import sys
def points(path):
    rows = [l.split() for l in open(path, encoding="utf-8").read().splitlines()[-26:]]
    return [[float(x.rstrip(")")) for x in r] for r in rows]
a, b = points(sys.argv[1]), points(sys.argv[2])
assert len(a) == len(b) == 26
for ra, rb in zip(a, b):
    assert ra[:2] == rb[:2], (ra, rb)
    for va, vb in zip(ra[2:], rb[2:]):
        assert abs(va - vb) <= 3 + 1e-4 * abs(va), (ra, rb)
EOF

# ---- faults before the run: status 1 and the cause ----
ini_serial "COMPORT1 $WORK/no-such-port"
run run -o F.DAT
expect_status 1 "a port that is not there"
expect_err "can not open the link"
expect_err "no-such-port"
ini_serial
sim_ctl fault silence on > /dev/null
run run -o F.DAT
expect_status 1 "a silent instrument"
expect_err "no answer from the instrument on $WORK/tty 9600 8N1"
sim_ctl fault clear > /dev/null
# retrycount (3) sends after the first, every one refused.
sim_ctl reject-next TRI 4 > /dev/null
run run -o F.DAT
expect_status 1 "a refused trigger sequence"
expect_err "Trigger sequence not valid"
expect_err "no data acquired: Trigger sequence not valid"
sim_ctl autotest-fail > /dev/null
run run -o F.DAT
expect_status 1 "a failed autotest"
expect_err "autotest failed"
[ -e F.DAT ] && fail "a run that failed left F.DAT"

# ---- a hang-up in the read-back: what arrived is saved, status 1 ----
# 2000 values per channel at 9600 baud take half a minute to read back.
ini_serial "TRI  1  0  2000  1  0  0 "
set +e
"$QMXDESK" run -o HUP.DAT < /dev/null 2> err &
pid=$!
set -e
end=$(( $(date +%s%N) + 60000000000 ))
# Some points in, so that what was saved shows: a hang-up at the read-back's
# first command would leave only row 0, on a loaded machine.
until grep -qE "reading back: ([2-9]|[1-9][0-9]+) of 2000 points" err; do
  deadline_left "$end" || fail "the read-back never began: $(cat err)"
  sleep 0.05
done
sim_ctl hangup > /dev/null
set +e; wait "$pid"; status=$?; set -e
expect_status 1 "a hang-up in the read-back"
expect_err "the read-back ended early (the line was lost): "
expect_err "of 2000 points read"
expect_err "saved in HUP.DAT all the same"
n=$(points_of HUP.DAT)
[ "$n" -gt 1 ] && [ "$n" -lt 2001 ] || fail "HUP.DAT holds $n rows"
sim_ctl reconnect > /dev/null

# ---- SIGINT in the acquisition: the run broken as ESC breaks it, saved, status 4 ----
stop_all
start_sim --seed 5 --baud 115200
ini_serial "TRI  1  0  2000  10  0  0 "
set +e
"$QMXDESK" run -o INT.DAT --csv int.csv < /dev/null 2> err &
pid=$!
set -e
end=$(( $(date +%s%N) + 60000000000 ))
# A second into the run, so that points were taken: a signal in the first
# ten milliseconds would leave only row 0.
until grep -q "acquiring: 0:01" err; do
  deadline_left "$end" || fail "the acquisition never began: $(cat err)"
  sleep 0.05
done
kill -INT "$pid"
set +e; wait "$pid"; status=$?; set -e
expect_status 4 "SIGINT in the acquisition"
expect_err "interrupted by SIGINT: the run was broken"
received | grep -qxF "BRK" || fail "the run was not broken"
n=$(points_of INT.DAT)
[ "$n" -gt 1 ] && [ "$n" -lt 2001 ] || fail "INT.DAT holds $n rows"
[ -s int.csv ] || fail "no export after SIGINT"

# ---- over the GPIB library ----
write_ini "COMMODE  2 " "IEEE QMX  1  7  701 " "GPIBLIBRARY $QMXGPIBLIB"
run run -o GPIB.DAT
expect_status 0 "run over IEEE-488"
expect_err "25 points saved in GPIB.DAT"
[ "$(points_of GPIB.DAT)" = 26 ] || fail "GPIB.DAT does not load with 26 rows"
