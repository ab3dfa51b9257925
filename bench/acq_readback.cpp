// Block read-back benchmark: the simulator acquires 2 x 5201 points, then
// readdatablk fetches them over its pseudo-terminal paced at the baud rate.
// Reports the wall time against the line time (received bytes x 10 / baud;
// target at most 1.02) and the program's CPU against the wall time (target
// below 2 %); a read-back that does not take every line the simulator holds
// gives no figure. Usage: bench_acq_readback [BAUD] [POINTS]
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "acquisition/abscissa.h"
#include "acquisition/memory.h"
#include "acquisition/readback.h"
#include "acquisition/tempfile.h"
#include "bench/simrun.h"
#include "core/globals.h"
#include "instrument/trigmode.h"
#include "instrument/trigseq.h"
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
    if (!benchrun(points))
        return 1;
    // The data lines the simulator holds; the block is these and character 26.
    const std::string state = simh::ctl(s, "state");
    const size_t at = state.find(" values=");
    const long values = at == std::string::npos ? -1 : std::atol(state.c_str() + at + 8);

    tmpcreate();
    const double c0 = cpuseconds(), t0 = plat::monotime();
    readdatablk();
    const double t1 = plat::monotime(), c1 = cpuseconds();
    tmpclose();
    struct stat st {};
    stat(tmpfilename.c_str(), &st);
    const double bytes = static_cast<double>(st.st_size);
    // The whole block, or the figure is not the read-back's: every line the
    // simulator holds and the end-of-data character last.
    std::ifstream in(tmpfilename, std::ios::binary);
    const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long lines = static_cast<long>(std::count(block.begin(), block.end(), '\n'));
    if (values != 2 * points || lines != values || block.empty() || block.back() != '\x1a') {
        std::fprintf(stderr,
                     "the read-back is not the whole block: %ld lines of %ld (%ld expected), %.0f bytes\n",
                     lines, values, 2 * points, bytes);
        return 1;
    }
    const double linetime = bytes * 10 / static_cast<double>(baud);
    const double wall = t1 - t0;
    std::printf("block read-back: %ld lines, %.0f bytes at %ld baud, line time %.3f s, wall %.3f s, ratio "
                "%.4f (target <= "
                "1.02)\n",
                lines, bytes, baud, linetime, wall, wall / linetime);
    std::printf("program CPU during the read-back: %.3f s, %.3f %% of the wall time (target < 2 %%)\n",
                c1 - c0, 100 * (c1 - c0) / wall);
    simh::stop(s);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
