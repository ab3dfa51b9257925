// The terminal pictures' own cost: the graph of 5201 points (grid, crosses)
// and the start-up logo rendered for a terminal of 80 x 30 cells of 8 x 16
// pixels as sixel, kitty or symbols, in the headless front end. One PHASE is
// rendered inside measured(), which graph_termbytes.sh has callgrind count:
//   logo     the whole logo, a first picture
//   picture  the whole graph, a first picture
//   menu     the menu bar written again as it was (nothing changed)
//   step     one marker step (the marker line and the marker values)
// Prints the bytes of every phase.
//   bench_graph_termrender KIND PHASE
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/datasets.h"
#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/curve.h"
#include "graph/marker.h"
#include "graph/menu.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/termgfx.h"
#include "settings/logo.h"

// The one render callgrind counts.
__attribute__((noinline)) void measured(plat::detail::termgfx& t, std::string& out)
{
    t.render(out);
}

namespace {

const char* phase = "";

size_t render(plat::detail::termgfx& t, const char* name)
{
    std::string out;
    if (std::strcmp(name, phase) == 0)
        measured(t, out);
    else
        t.render(out);
    return out.size();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s sixel|kitty|symbols logo|picture|menu|step\n", argv[0]);
        return 2;
    }
    phase = argv[2];
    plat::detail::termgfx t;
    t.kind = std::strcmp(argv[1], "sixel") == 0   ? plat::detail::gk_sixel
             : std::strcmp(argv[1], "kitty") == 0 ? plat::detail::gk_kitty
                                                  : plat::detail::gk_symbols;
    t.rows = 30;
    t.cols = 80;
    t.cellw = 8;
    t.cellh = 16;
    t.colour256 = true;  // as on an xterm-256color without COLORTERM
    plat::frontstart(plat::fe_headless);
    setdefaults();
    plat::grfontreason();  // the glyphs are read once, before any count

    kstlogo();
    const size_t logo = render(t, "logo");

    benchgraphdata();
    initgraph();
    inputcurve();
    if (!graphscreenon())
        return 1;
    firstpt = 0;
    lastpt = plotcount;
    gcls();
    initwincur();
    text();
    graphviewport(gcol(1), gcol(11));
    gwindow(wleft, wbottom, wright, wtop);
    axisgrid(gcol(15), gcol(8));
    curve(gcol(12));
    firsttextline();
    menugraph();
    const size_t picture = render(t, "picture");
    menugraph();
    const size_t menu = render(t, "menu");
    setresetmarker(1);
    arrowstep = 1;
    render(t, "");
    movemarker(6, 0);
    const size_t step = render(t, "step");
    setresetmarker(0);
    std::printf("%s: logo %zu bytes, graph picture %zu, menu bar again %zu, marker step %zu\n", argv[1], logo,
                picture, menu, step);
    return 0;
}
