// The block read-back as the operator runs it: the terminal front end on a
// pseudo-terminal with the main screen drawn, while readdatablk fetches
// 2 x 5201 points from the simulator. Every wake-up of the read-back
// presents the screen, which changes only where the read-back draws its
// count of the points read, a few times a second; screen_readback.sh counts
// the instructions spent inside readdatablk with callgrind, and the presents
// that rebuilt the terminal's output.
//   bench_screen_readback [BAUD] [POINTS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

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
#include "app/mainscreen.h"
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

// What the program wrote to its terminal so far; returns the byte count.
size_t drain(int master)
{
    size_t n = 0;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t got = read(master, buf, sizeof buf);
        if (got <= 0)
            break;
        n += static_cast<size_t>(got);
    }
    return n;
}

}  // namespace

int main(int argc, char** argv)
{
    const long baud = argc > 1 ? std::atol(argv[1]) : 9600;
    const long points = argc > 2 ? std::atol(argv[2]) : maxpoints;
    char tmpl[] = "/tmp/screenreadbackXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::filesystem::current_path(tmpl);

    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return 1;
    fcntl(master, F_SETFL, O_NONBLOCK);
    const int savedout = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    setenv("TERM", "xterm-256color", 1);
    if (plat::frontstart(plat::fe_terminal) != 0) {
        std::fprintf(stderr, "no terminal front end: %s\n", plat::frontreason().c_str());
        return 1;
    }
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

    drawmain(1);
    plat::frontpresent();
    const size_t first = drain(master);
    tmpcreate();
    const long long b0 = plat::frontbytes();
    const double t0 = plat::monotime();
    readdatablk();
    const double t1 = plat::monotime();
    const long long during = plat::frontbytes() - b0;
    tmpclose();
    drain(master);
    // The whole block, or the figures are not the read-back's: a line for
    // each value of both channels and the end-of-data character last.
    std::ifstream in(tmpfilename, std::ios::binary);
    const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const long lines = static_cast<long>(std::count(block.begin(), block.end(), '\n'));
    simh::stop(s);
    plat::frontstop();
    dup2(savedout, 1);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    if (lines != 2 * points || block.empty() || block.back() != '\x1a') {
        std::fprintf(stderr, "the read-back is not the whole block: %ld lines of %ld (%s)\n", lines,
                     2 * points, readendtext.empty() ? "no reason given" : readendtext.c_str());
        return 1;
    }
    std::printf("main screen: %zu bytes; read-back of %ld points at %ld baud: %.3f s, %lld terminal bytes\n",
                first, points, baud, t1 - t0, during);
    return 0;
}
