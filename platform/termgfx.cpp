// Pictures of the graphics screen for a terminal: whether what the terminal
// shows is still known and which encoder brings it up to date (symbols,
// sixel, kitty), each sending only what changed since the last render.
#include "platform/termgfx.h"

#include "platform/graphics_impl.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

bool termgfx::current() const
{
    const auto& g = graph();
    return known && g.changed.empty() && epoch == g.epoch && knownrows == rows && knowncols == cols &&
           knownmode == g.mode;
}

void termgfx::render(std::string& out)
{
    auto& g = graph();
    const bool full = !known || epoch != g.epoch || knownrows != rows || knowncols != cols || knownmode != g.mode;
    if (!full && g.changed.empty())
        return;
    if (full) {
        // A new picture: the old one and its rectangles are of no use. The
        // terminal around the picture is black, as the PC's screen was.
        out += "\x1b[0m";
        sgrfg = sgrbg = -1;
        const long black = sgrcolour(0x000000, depth());  // the PC's black, in the terminal's colour depth
        colour(black, black, true, out);
        out += "\x1b[H\x1b[2J";
        currow = curcol = -1;
        if (kind == gk_kitty)
            out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    }
    if (kind == gk_sixel)
        rendersixel(out, full);
    else if (kind == gk_kitty)
        renderkitty(out, full);
    else
        rendersymbols(out, full);
    grtakechanged();
    known = true;
    epoch = g.epoch;
    knownrows = rows;
    knowncols = cols;
    knownmode = g.mode;
}

void termgfx::leave(std::string& out)
{
    if (kind == gk_kitty)
        out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    out += "\x1b[0m\x1b[H\x1b[2J";
    known = false;
}

}  // namespace plat::detail
