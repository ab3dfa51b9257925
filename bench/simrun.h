// A run on the simulator the link is connected to, set up as the program's
// run sets it up, for the benchmarks of the read-back.
#pragma once

#include <cstdio>
#include <string>

#include "acquisition/abscissa.h"
#include "core/globals.h"
#include "instrument/trigmode.h"
#include "instrument/trigseq.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"

// Runs `points` points of 1 ms on both channels: the sequence as the program
// keeps it, its abscissae (which set the last index the read-back is bounded
// by), the points the count expects and its TRI text, as a run sends them;
// then waits for the processed data. False, saying why, when it cannot.
inline bool benchrun(long points)
{
    trsmode = 1;
    chanmode = 3;
    trigseq[0][1] = 1;
    trigseq[0][2] = 0;
    trigseq[1][1] = static_cast<int32_t>(points);
    trigseq[1][2] = 1;
    trigseq[2][1] = 0;
    fillcorx();
    if (lastindex < 0) {
        std::fprintf(stderr, "no room for %ld points\n", points);
        return false;
    }
    readexpected = lastindex + 1;
    comtrs();
    for (const std::string& c : {std::string("CHA,*"), "TRI," + texttri(), std::string("IMD,0"),
                                 std::string("CUM,0"), std::string("EOD,26"), std::string("RUN")})
        writeqmx(c);
    const double deadline = plat::monotime() + 60 + static_cast<double>(points) * 0.002;
    while (readstatus1() != 3)
        if (plat::monotime() > deadline) {
            std::fprintf(stderr, "the run did not end\n");
            return false;
        }
    return true;
}
