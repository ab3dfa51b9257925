#!/usr/bin/env bash
# CPU of the command-line forms on a data file of 5201 points, both channels
# with drift: qmxdesk export to a CSV file and qmxdesk plot to a PNG (and, for
# the record, SVG and PDF), the whole process each, user + system time of
# the child, the best of 5 runs. Target: under 50 ms each.
#   bench/cli_forms.sh [BUILD-DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
prog=$build/qmxdesk
[ -x "$prog" ] || { echo "no $prog: build first" >&2; exit 2; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# The file: 5201 data lines under a hand-written header.
python3 "$here/bench/bigdatafile.py" "$here/tests/unit/datafiles/BOTH.DAT" "$out/BIG.DAT"

python3 - "$prog" "$out" << 'EOF'
import os, resource, subprocess, sys
prog, out = sys.argv[1], sys.argv[2]
def cpu(args):
    best = None
    for _ in range(5):
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        subprocess.run([prog] + args, cwd=out, check=True, stdin=subprocess.DEVNULL)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        best = t if best is None else min(best, t)
    return best * 1000
for what, args in (("export", ["export", "BIG.DAT", "-o", "big.csv"]),
                   ("plot", ["plot", "BIG.DAT", "--curve", "A-cum", "-o", "big.png"]),
                   ("plot SVG", ["plot", "BIG.DAT", "--curve", "A-cum", "-o", "big.svg"]),
                   ("plot PDF", ["plot", "BIG.DAT", "--curve", "A-cum", "-o", "big.pdf"])):
    ms = cpu(args)
    rows = sum(1 for l in open(os.path.join(out, "big.csv")) if not l.startswith("#")) - 1
    assert rows == 5201, rows
    print("%s of 5201 points: %.1f ms CPU (best of 5, target < 50)" % (what, ms))
EOF
