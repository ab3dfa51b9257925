// Block read-back benchmark: the simulator acquires 2 x 5201 points, then
// readdatablk fetches them over its pseudo-terminal paced at the baud rate.
// Reports the wall time against the line time (received bytes x 10 / baud;
// target at most 1.02) and the program's CPU against the wall time (target
// below 2 %). Usage: bench_acq_readback [BAUD] [POINTS]
#include <sys/resource.h>
#include <sys/stat.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "acquisition/memory.h"
#include "acquisition/readback.h"
#include "acquisition/tempfile.h"
#include "core/globals.h"
#include "instrument/trigmode.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "tests/support/sim.h"

namespace {

double cpuseconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const long baud = argc > 1 ? std::atol(argv[1]) : 9600;
    const long points = argc > 2 ? std::atol(argv[2]) : maxpoints;
    char tmpl[] = "/tmp/acqreadbackXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::filesystem::current_path(tmpl);
    plat::frontstart(plat::fe_headless);
    setdefaults();
    simh::sim s = simh::start({"--baud", std::to_string(baud)});
    if (s.pid < 0)
        return 1;
    simh::connectserial(s);
    if (linkstate != 0) {
        std::fprintf(stderr, "the simulator does not answer\n");
        return 1;
    }
    // Points of 1 ms on both channels, then wait for the processed data.
    trsmode = 1;
    comtrs();
    for (const std::string& c : {std::string("CHA,*"), "TRI,+,0/" + std::to_string(points) + ",1",
                                 std::string("IMD,0"), std::string("CUM,0"), std::string("EOD,26"),
                                 std::string("RUN")})
        writeqmx(c);
    const double deadline = plat::monotime() + 60 + points * 0.002;
    while (readstatus1() != 3)
        if (plat::monotime() > deadline) {
            std::fprintf(stderr, "the run did not end\n");
            return 1;
        }

    tmpcreate();
    const double c0 = cpuseconds(), t0 = plat::monotime();
    readdatablk();
    const double t1 = plat::monotime(), c1 = cpuseconds();
    tmpclose();
    struct stat st{};
    stat(tmpfilename.c_str(), &st);
    const double bytes = static_cast<double>(st.st_size);
    const double linetime = bytes * 10 / static_cast<double>(baud);
    const double wall = t1 - t0;
    std::printf("block read-back: %.0f bytes at %ld baud, line time %.3f s, wall %.3f s, ratio %.4f (target <= 1.02)\n",
                bytes, baud, linetime, wall, wall / linetime);
    std::printf("program CPU during the read-back: %.3f s, %.3f %% of the wall time (target < 2 %%)\n", c1 - c0,
                100 * (c1 - c0) / wall);
    simh::stop(s);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
