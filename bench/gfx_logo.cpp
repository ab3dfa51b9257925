// The start-up logo drawn into the framebuffer of the headless front end,
// RUNS times (default 1), for callgrind to count (see gfx_logo.sh).
//   bench_gfx_logo [RUNS]
#include <cstdlib>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "settings/logo.h"

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
    plat::frontstart(plat::fe_headless);
    setdefaults();
    plat::grfontreason();  // the glyphs are read once, before the count
    for (int i = 0; i < runs; ++i)
        kstlogo();
    return plat::grpixel(50, 15) == 2 ? 0 : 1;
}
