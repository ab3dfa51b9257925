// Graph benchmark: 5201 individual values of a slow signal with noise drawn as the graph
// screen draws a full picture (texts, plot area, axes, grid, curve, crosses)
// into the headless framebuffer, then marker steps. Run under callgrind by
// bench/graph_picture.sh, which counts picture() and one movemarker(); alone
// it prints the times and the peak memory.
// Usage: bench_graph_picture [ROUNDS]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/datasets.h"
#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/curve.h"
#include "graph/marker.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "platform/clock.h"
#include "platform/frontend.h"

// One full picture, in the order of the graph screen.
__attribute__((noinline)) void picture()
{
    gcls();
    initwincur();
    text();
    graphviewport(gcol(1), gcol(11));
    gwindow(wleft, wbottom, wright, wtop);
    axisgrid(gcol(15), gcol(8));
    curve(gcol(12));
    firsttextline();
}

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    plat::frontstart(plat::fe_headless);
    setdefaults();
    initgraph();
    benchgraphdata();
    inputcurve();
    if (!graphscreenon())
        return 1;
    firstpt = 0;
    lastpt = plotcount;
    gprint(1, 1, " ", 0);  // the glyphs are loaded once, on the first text

    const double t0 = plat::monotime();
    for (int r = 0; r < rounds; ++r)
        picture();
    const double t1 = plat::monotime();
    setresetmarker(1);
    arrowstep = 1;
    const int steps = 1000;
    for (int s = 0; s < steps; ++s)
        movemarker(s % 200 < 100 ? 6 : 5, 0);
    const double t2 = plat::monotime();
    setresetmarker(0);
    std::printf("full picture of %d points: %.3f ms; marker step: %.1f us\n", static_cast<int>(pointcount),
                (t1 - t0) * 1000 / rounds, (t2 - t1) * 1e6 / steps);
    // Peak memory with both channels of 5201 points and the graph drawn.
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::strncmp(line, "VmHWM:", 6) == 0)
                std::printf("peak RSS (target < 16 MB):%s", line + 6);
        std::fclose(f);
    }
    return 0;
}
