#!/usr/bin/env bash
# The line time of qmxdesk run's exchanges against the wire: 400 values a
# channel read back line by line (STB,1 and ENQ for each) at 9600 baud. From
# the simulator's trace, the read-back's span (its first ENQ received to the
# last reply's last character on the wire) against the time its replies take
# on the wire (10 bit times a character). Target: under 5 % more.
#   bench/cli_run.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
export QMXDESK=$build/qmxdesk QMXSIM=$build/sim/qmxsim QMXGPIBLIB=$build/sim/libqmxgpib.so
. "$here/tests/e2e/lib.sh"
cd "$WORK"

start_sim --baud 9600
# RS232: COM1 9600 8N1, read-back line by line; 400 intervals of 1 ms.
ini_serial "RS232  1  9600  8  1  0  0  1 " "TRI  1  0  400  1  0  0 "
"$QMXDESK" run -o BENCH.DAT < /dev/null 2> run.err || fail "run: $(cat run.err)"

python3 - "$WORK/trace" << 'EOF'
import re, sys
events = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    m = re.match(r"^([0-9.]+) ([<>*]) ?(.*)$", line.rstrip("\n"))
    if m:
        events.append((float(m.group(1)), m.group(2), m.group(3)))
def wirebytes(text):
    # \r, \n, \\ and \xNN each stand for one character.
    return len(re.sub(r"\\x[0-9a-fA-F]{2}|\\.", "_", text))
first = next(i for i, e in enumerate(events) if e[1] == "<" and e[2] == "ENQ")
last = max(i for i, e in enumerate(events) if e[1] == "<" and e[2] == "ENQ")
replies = [e for e in events[first:last + 2] if e[1] == ">"]
lastreply = replies[-1]
chars = sum(wirebytes(e[2]) for e in replies)
wire = chars * 10 / 9600
end = lastreply[0] + wirebytes(lastreply[2]) * 10 / 9600
span = end - events[first][0]
lines = sum(1 for e in events[first:last + 1] if e[1] == "<" and e[2] == "ENQ")
print("read-back of %d lines: %.3f s, %.3f s on the wire, %.2f %% more, %.2f ms a line"
      % (lines, span, wire, 100 * (span - wire) / wire, 1000 * span / lines))
EOF
