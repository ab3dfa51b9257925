#!/usr/bin/env python3
"""Reads an export with Python's csv module and checks it against the table
view's lines of the same data set and against the data file it came from.

usage: data_csv_check.py EXPORT.csv TABLE.txt FILE.DAT FROM TO
TABLE.txt holds the table view's line of every point of the data set.
Prints what is wrong and exits 1, else exits 0.
"""
import csv
import io
import re
import sys

csvpath, tablepath, datpath, first, last = sys.argv[1:6]
first, last = int(first), int(last)
problems = []


def wrong(text):
    problems.append(text)


raw = open(csvpath, "rb").read()
if b"\r" in raw:
    wrong("a CR in the export")
text = raw.decode("utf-8")
lines = text.split("\n")
if lines[-1] != "":
    wrong("the export does not end with a line end")
comments = [l for l in lines if l.startswith("#")]
body = [l for l in lines if l and not l.startswith("#")]
if lines[: len(comments)] != comments:
    wrong("'#' lines after the first row")

# The description: one line of each kind, in this order.
keys = [l[2:].split(":", 1)[0] for l in comments]
want = ["title", "acquired", "channel A", "channel B", "values", "trigger mode", "trigger sequence",
        "fast mode", "abscissa", "points"]
if keys != want:
    wrong("'#' lines %r, want %r" % (keys, want))
described = {l[2:].split(":", 1)[0]: l[2:].split(":", 1)[1].strip() for l in comments}

# The data file at its fixed columns (1-based): index 2-6, abscissa 9-18,
# A at 22-33, 37-48 and 49, B after it (or from 19 without A).
dat = open(datpath, "rb").read().decode("cp437").split("\r\n")
cha = "OFF" not in dat[2]
chb = "OFF" not in dat[3]
fileunit = dat[8][14:17]
rows = [l for l in dat[10:] if l and "END" not in l]

header = next(csv.reader(io.StringIO(body[0])))
absname = {" ms": "time [ms]", " us": "time [us]", "pls": None}[fileunit]
if absname is None:
    absname = "position [pls]" if "position" in dat[7] else "trigger [pls]"
wantheader = ["index", absname]
if cha:
    wantheader += ["val A [10-8 Vs]", "cum A [10-8 Vs]", "mark A"]
if chb:
    wantheader += ["val B [10-8 Vs]", "cum B [10-8 Vs]", "mark B"]
if header != wantheader:
    wrong("header row %r, want %r" % (header, wantheader))
if described["abscissa"] != absname:
    wrong("abscissa line %r, want %r" % (described["abscissa"], absname))
# A channel's gain and drift as the file's header line gives them.
for name, present, line in (("channel A", cha, dat[2]), ("channel B", chb, dat[3])):
    got = described[name]
    if not present:
        if got != "off":
            wrong("%s line %r for a channel that is off" % (name, got))
        continue
    m = re.fullmatch(r"gain (\S+), drift (\S+) (\[10-8 Vs/(?:s|pls)\])", got)
    unit = "[10-8 Vs/pls]" if fileunit == "pls" else "[10-8 Vs/s]"
    if not m or m.group(1) != line[:34].split("gain =")[1].strip() or m.group(3) != unit \
            or float(m.group(2)) != float(line[42:].split()[0]):
        wrong("%s line %r, file %r" % (name, got, line))
if described["title"] != dat[0].strip():
    wrong("title %r, file %r" % (described["title"], dat[0]))

table = open(tablepath, encoding="utf-8").read().split("\n")
records = list(csv.reader(io.StringIO("\n".join(body[1:]) + "\n")))
if len(records) != last - first + 1:
    wrong("%d rows for points %d to %d" % (len(records), first, last))


def fields(line):
    """The (individual, cumulated, marker) groups of a fixed-column line."""
    out = []
    col = 19
    for present, gap in zip((cha, chb), (3, 2)):
        if not present:
            continue
        v = line[col - 1 + gap: col - 1 + gap + 12]
        c = line[col - 1 + gap + 15: col - 1 + gap + 27]
        m = line[col - 1 + gap + 27: col + gap + 27].strip()
        out.append((v, c, m))
        col += gap + 28
    return out


for r, rec in enumerate(records):
    i = first + r
    if len(rec) != len(wantheader):
        wrong("row %d has %d fields" % (i, len(rec)))
        continue
    if int(rec[0]) != i:
        wrong("row %d has index %s" % (i, rec[0]))
    values = [float(v) for k, v in enumerate(rec) if k == 1 or (k >= 2 and (k - 2) % 3 != 2)]
    marks = [v for k, v in enumerate(rec) if k >= 2 and (k - 2) % 3 == 2]
    # The file's values, exactly: the drift taken off again gives them back.
    fileline = rows[i]
    filevals = [float(fileline[8:18])]
    filemarks = []
    for v, c, m in fields(fileline):
        filevals += [float(v), float(c)]
        filemarks.append(m)
    if values != filevals:
        wrong("point %d: export %r, file %r" % (i, values, filevals))
    if marks != filemarks:
        wrong("point %d: markers %r, file %r" % (i, marks, filemarks))
    # The table view's values, to its rounding (half to even, as Python's).
    tab = table[i].replace("!", " ").replace(")", " ").split()
    shown = [int(i)] + [round(v) for v in values]
    if [int(float(t)) for t in tab] != shown:
        wrong("point %d: table %r, export rounded %r" % (i, tab, shown))

if problems:
    print("\n".join(problems))
    sys.exit(1)
