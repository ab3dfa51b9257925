// Bytes the terminal front end sends for pictures, from the encoders it
// uses, on a terminal of 80 x 31 cells of 8 x 16 pixels: the whole logo as
// sixel and as symbols, and one exclusive-or marker line moved by one step
// by 3 pixels over a graph-like picture (target: at most 8 KB of sixel).
//   bench_gfx_bytes
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "platform/termgfx.h"
#include "settings/logo.h"

namespace {

using plat::detail::termgfx;

termgfx terminal(plat::detail::grkind kind)
{
    termgfx t;
    t.kind = kind;
    t.rows = 31;
    t.cols = 80;
    t.cellw = 8;
    t.cellh = 16;
    return t;
}

size_t rendered(termgfx& t)
{
    std::string out;
    t.render(out);
    return out.size();
}

// A plot as the graph draws it (the viewport filled and bordered, grid lines,
// a curve) with a dashed vertical marker image shown; the bytes of moving the
// marker by one step of 3 pixels.
size_t markerstep(termgfx& t)
{
    plat::grscreen(plat::grvga);
    plat::grpalette(1, 42L << 16);
    plat::grview(1, 49, 638, 445, 1, 11);
    plat::grwindow(0, 0, 1000, 100);
    for (int i = 0; i <= 10; ++i) {
        plat::grline(i * 100, 0, i * 100, 100, 8);
        plat::grline(0, i * 10, 1000, i * 10, 8);
    }
    for (int x = 0; x < 1000; x += 5)
        plat::grline(x, 50 + 40 * ((x / 5) % 7) / 7.0, x + 5, 50 + 40 * (((x + 5) / 5) % 7) / 7.0, 12);
    plat::grline(400, 0, 400, 100, 11, 0x0FFF);
    const plat::grimage line = plat::grget(400, 0, 400, 100);
    rendered(t);
    plat::grput(400, 0, line);
    plat::grput(405, 0, line);
    return rendered(t);
}

}  // namespace

int main()
{
    plat::frontstart(plat::fe_headless);
    setdefaults();
    kstlogo();
    termgfx sixel = terminal(plat::detail::gk_sixel), symbols = terminal(plat::detail::gk_symbols);
    const size_t logosixel = rendered(sixel), logosymbols = rendered(symbols);

    const size_t stepsixel = markerstep(sixel), stepsymbols = markerstep(symbols);

    std::printf("logo: %zu bytes of sixel, %zu bytes of symbols\n", logosixel, logosymbols);
    std::printf("one marker line step: %zu bytes of sixel (target <= 2048), %zu bytes of symbols\n",
                stepsixel, stepsymbols);
    return stepsixel <= 2048 ? 0 : 1;
}
