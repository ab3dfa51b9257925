#!/usr/bin/env python3
# Writes a data file of the most points a file holds (0 to 5200) for the
# benchmarks: the header of a hand-written data file, the data lines at the
# columns of the layout with a mark now and then, "END" last, CR LF.
#   bench/bigdatafile.py HEADER-FILE OUT
import random, sys
head = open(sys.argv[1], "rb").read().split(b"\r\n")[:10]
rnd = random.Random(5201)
lines = [l.decode("cp437") for l in head]
ca = cb = 0
for i in range(5201):
    va = 0 if i == 0 else rnd.randint(-100000, 100000)
    vb = 0 if i == 0 else rnd.randint(-5000, 5000)
    ca += va
    cb += vb
    ma = "!" if rnd.random() < 0.01 else " "
    mb = "!" if rnd.random() < 0.01 else " "
    lines.append(" %5d) %10d   %12d   %12d%s  %12d   %12d%s" % (i, 10 * i, va, ca, ma, vb, cb, mb))
lines.append("END")
open(sys.argv[2], "wb").write(("\r\n".join(lines) + "\r\n").encode("cp437"))
