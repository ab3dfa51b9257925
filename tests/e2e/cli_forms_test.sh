#!/usr/bin/env bash
# The command-line forms with the real binary: export to a file, to standard
# output and of a range, read back by Python's csv module; plot as PNG, SVG
# (xmllint) and PDF (pdftoppm); every refusal with its message and status,
# with no output file left behind and an older one untouched.
. "$(dirname "$0")/lib.sh"
fixtures=$(cd "$(dirname "$0")/../unit/datafiles" && pwd)
cd "$WORK"
cp "$fixtures"/*.DAT .

# Runs qmxdesk with the arguments, standard input closed to the terminal.
run() {
  set +e
  "$QMXDESK" "$@" < /dev/null > "$WORK/out" 2> "$WORK/err"
  status=$?
  set -e
}
expect_status() { [ "$status" = "$1" ] || fail "$2: status $status, want $1: $(cat "$WORK/err")"; }

run --help
expect_status 0 --help
for line in "usage: qmxdesk [--help | --version]" "qmxdesk export FILE.DAT [-o OUT.csv] [--from I] [--to J]" \
  "qmxdesk plot FILE.DAT [--curve A|A-cum|B|B-cum] [-o OUT.png|OUT.svg|OUT.pdf]" "Exit status:"; do
  grep -qF -- "$line" out || fail "--help lacks [$line]: $(cat out)"
done

# ---- export ----
run export BOTH.DAT
expect_status 0 "export to standard output"
cp out stdout.csv
run export BOTH.DAT -o both.csv
expect_status 0 "export -o"
[ -s out ] && fail "export -o wrote to standard output"
cmp -s both.csv stdout.csv || fail "the file and standard output differ"
run export FAST.DAT --from 2 --to=3 -o part.csv
expect_status 0 "export of a range"
python3 - both.csv part.csv << 'EOF' || fail "the exports as Python's csv module reads them"
import csv, sys
def rows(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(l for l in f if not l.startswith("#")))
both = rows(sys.argv[1])
assert both[0] == ["index", "time [ms]", "val A [10-8 Vs]", "cum A [10-8 Vs]", "mark A",
                   "val B [10-8 Vs]", "cum B [10-8 Vs]", "mark B"], both[0]
assert [r[0] for r in both[1:]] == ["0", "1", "2", "3", "4"], both
# Point 1 of channel A less 1.5 per second over 10 ms, at full precision.
assert [float(v) for v in both[2][1:4]] == [10, 1234, 1234], both[2]
assert both[3][7] == "!" and both[4][4] == "!" and both[2][4] == "", both
part = rows(sys.argv[2])
assert part[0][1] == "time [us]" and [r[0] for r in part[1:]] == ["2", "3"], part
EOF
grep -qx "# points: 2 to 3 of 0 to 4" part.csv || fail "range line: $(grep points part.csv)"

# ---- plot ----
run plot BOTH.DAT -o both.png --size 800x500
expect_status 0 "plot PNG"
python3 - both.png << 'EOF' || fail "both.png is no PNG of 800 x 500"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
assert struct.unpack(">II", data[16:24]) == (800, 500), struct.unpack(">II", data[16:24])
EOF
run plot BOTH.DAT --curve B-cum -o both.svg
expect_status 0 "plot SVG"
xmllint --noout both.svg || fail "xmllint refuses both.svg"
run plot BONLY.DAT -o bonly.pdf
expect_status 0 "plot PDF"
pdftoppm -png -r 72 -singlefile bonly.pdf page || fail "pdftoppm cannot render bonly.pdf"
[ -s page.png ] || fail "pdftoppm made no page"
run plot FAST.DAT --curve a-cum
expect_status 0 "plot without -o"
[ -s FAST.png ] || fail "plot without -o made no FAST.png: $(ls)"
run plot BOTH.DAT -o -
expect_status 0 "plot to standard output"
head -c 4 out | grep -q PNG || fail "plot -o - wrote no PNG"

# ---- refusals ----
# A damaged data file (its 13th line is no data line), one of another
# program, and an older output that must survive every refusal.
sed '13s/.*/    3)  garbage/' BOTH.DAT > DAMAGED.DAT
printf 'a text file\r\n' > OTHER.DAT
printf 'old\n' > kept.csv
cp kept.csv kept.png
mkdir noroom
cp BOTH.DAT noroom/
while IFS='|' read -r want args message; do
  eval "set -- $args"
  run "$@"
  [ "$status" = "$want" ] || fail "$args: status $status, want $want: $(cat err)"
  grep -qF -- "$message" err || fail "$args: said [$(cat err)], want [$message]"
  [ -s out ] && fail "$args wrote to standard output"
  cmp -s kept.csv <(printf 'old\n') && cmp -s kept.png <(printf 'old\n') || fail "$args changed an older output"
  leftover=$(find . -name '.*tmp*' -o -name 'x.*')
  [ -z "$leftover" ] || fail "$args left $leftover"
done << 'CASES'
1|export NONE.DAT -o kept.csv|qmxdesk: file NONE.DAT not found
1|export DAMAGED.DAT -o kept.csv|qmxdesk: file DAMAGED.DAT damaged at line 13
1|plot DAMAGED.DAT -o kept.png|damaged at line 13
1|export OTHER.DAT -o kept.csv|qmxdesk: file OTHER.DAT not defined for QMX
1|export kept.csv|kept.csv is an export, not a data file
2|plot BONLY.DAT --curve A -o kept.png|qmxdesk: plot: BONLY.DAT has no channel A
2|plot FAST.DAT --curve B-cum -o kept.png|FAST.DAT has no channel B
2|plot BOTH.DAT --curve C -o x.png|qmxdesk: plot: unknown curve 'C'
2|plot BOTH.DAT -o x.gif|must end in .png, .svg or .pdf
2|plot BOTH.DAT --size 10x10 -o x.png|--size takes WxH
2|plot BOTH.DAT --size 800 -o x.png|--size takes WxH
2|export BOTH.DAT --to 5 -o kept.csv|qmxdesk: export: --to 5 is beyond the last point: the points of BOTH.DAT are 0 to 4
2|export BOTH.DAT --from 5 -o kept.csv|--from 5 is beyond the last point
2|export BOTH.DAT --from 3 --to 2 -o kept.csv|--from 3 is after --to 2
2|export BOTH.DAT --from -1 -o kept.csv|--from takes a point index: '-1' is none
2|export BOTH.DAT --to|--to needs a value
2|export BOTH.DAT --curve A|unknown option '--curve'
2|export|export: no data file given
2|export BOTH.DAT BONLY.DAT|one data file only
3|export BOTH.DAT -o nofolder/x.csv|qmxdesk: can not write nofolder/x.csv: No such file or directory
3|plot BOTH.DAT -o kept.csv/x.png|can not write kept.csv/x.png: Not a directory
CASES
# A folder the user may not write: status 3 and nothing in it. As root the
# program runs as user nobody, who may not write there either.
chmod 755 "$WORK"
chmod 555 noroom
as=()
if [ "$(id -u)" = 0 ]; then
  command -v setpriv > /dev/null || skip "setpriv is missing"
  as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
set +e
"${as[@]}" "$QMXDESK" export noroom/BOTH.DAT -o noroom/x.csv < /dev/null > out 2> err
status=$?
set -e
[ "$status" = 3 ] || fail "read-only folder: status $status: $(cat err)"
grep -qF "qmxdesk: can not write noroom/x.csv: Permission denied" err || fail "read-only folder: $(cat err)"
[ "$(ls -A noroom)" = "BOTH.DAT" ] || fail "read-only folder holds $(ls -A noroom)"
chmod 755 noroom
echo "command-line forms test passed"
