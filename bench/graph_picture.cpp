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
    memorybudget = 1e9;
    initgraph();
    const int n = 5201;
    resizedata(n);
    pointcount = n;
    unsigned seed = 1;
    double sum = 0;
    for (int i = 0; i <= n; ++i) {
        seed = seed * 1103515245u + 12345u;
        // A slow signal with a noise of 2 % of its range, as integrals of a
        // real input look.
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
    std::printf("full picture of %d points: %.3f ms; marker step: %.1f us\n", n, (t1 - t0) * 1000 / rounds,
                (t2 - t1) * 1e6 / steps);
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
