// The data sets the benchmarks measure with, in the program's variables.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>

#include "core/globals.h"

// A data file's worth of a run: 5200 points of both channels with a
// header, a drift and a mark every 1000 points (setdefaults() first).
inline void benchfiledata()
{
    setdefaults();
    header[1] = "QMX7300 :   12-24-2026   01:02:03";
    header[2] = std::string(header[1].size(), '=');
    header[3] = "Channel A : gain = 10";
    header[4] = "Channel B : gain = 1";
    header[5] = "Timer";
    header[6] = "Trigger : +,0/5200,10";
    resizedata(5200);
    pointcount = 5200;
    drift = {0.0, 12.5, -3.25};
    unsigned seed = 12345;
    double cuma = 0, cumb = 0;
    for (size_t i = 1; i <= 5200; ++i) {
        seed = seed * 1103515245u + 12345u;
        abscissa[i] = static_cast<double>(i) * 10;
        const double va = static_cast<double>(static_cast<long>(seed >> 8) % 2000001 - 1000000);
        const double vb = static_cast<double>(static_cast<long>(seed >> 4) % 20001 - 10000) / 3;
        cuma += va;
        cumb += vb;
        chana[i] = {0.0, va, cuma};
        chanb[i] = {0.0, vb, cumb};
        flaga[i] = i % 1000 == 0 ? '!' : ' ';
    }
}

// The graph of 5201 points: a slow signal with a noise of 2 % of its range,
// as integrals of a real input look, with grid and crosses.
inline void benchgraphdata()
{
    memorybudget = 1e9;
    const int n = 5201;
    resizedata(n);
    pointcount = n;
    unsigned seed = 1;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double v = 100 * std::sin(i / 300.0) + static_cast<double>(seed >> 16 & 1023) / 256;
        sum += v;
        abscissa[i] = 10.0 * i;
        chana[i] = {0, v, sum};
        chanb[i] = {0, -v, -sum};
    }
    header[3] = "Channel A : gain = 1";
    header[4] = "Channel B : gain = 1";
    showcross = "YES";
    showgrid = "YES";
    curvesel = 1;
    curvetype = "IY";
}
