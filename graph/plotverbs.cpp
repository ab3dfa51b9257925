// The graph's drawing verbs over the platform's graphics screen. Faults
// follow the program's error trap: a mode that cannot be shown is an
// "illegal function call".
#include "graph/plotverbs.h"

#include <algorithm>
#include <cstddef>

#include "core/errtrap.h"
#include "core/globals.h"
#include "platform/graphics.h"

// An index outside 0..32 gives colour 0 instead of reading past the table. With colorbase 16,
// logical colour 12 would read entry 28.
int gcol(int c)
{
    const int i = colorbase + c;
    return i >= 0 && i <= 32 ? graphcolor[static_cast<size_t>(i)] : 0;
}

void gscreen(int mode)
{
    if (plat::grscreen(mode) != 0)
        fault(errillegal);
}

// The result of the mode change is ignored, so unlike gscreen this raises no fault.
void gtextscreen()
{
    plat::grscreen(plat::grtextmode);
}

void gpalette(int n, int32_t rgb)
{
    plat::grpalette(n, rgb);
}

void gpalettereset()
{
    plat::grpalreset();
}

void gtextrows(int rows)
{
    if (plat::grwidth(rows) != 0)
        fault(errillegal);
}

void gcls()
{
    plat::grcls();
}

void gview(int x1, int y1, int x2, int y2, int fill, int border)
{
    plat::grview(x1, y1, x2, y2, fill, border);
}

void gwindow(double left, double bottom, double right, double top)
{
    plat::grwindow(left, bottom, right, top);
}

void gline(double x1, double y1, double x2, double y2, int color, uint16_t pattern)
{
    plat::grline(x1, y1, x2, y2, color, pattern);
}

void gget(double x1, double y1, double x2, double y2, std::vector<uint8_t>& image)
{
    const plat::grimage g = plat::grget(x1, y1, x2, y2);
    image.assign(4 + g.px.size(), 0);
    // Low byte first: a width of 640 is stored as 128 and 2, since 2 * 256 + 128 = 640. gputxor
    // reads the header back the same way.
    image[0] = static_cast<uint8_t>(g.w & 0xFF);
    image[1] = static_cast<uint8_t>(g.w >> 8);
    image[2] = static_cast<uint8_t>(g.h & 0xFF);
    image[3] = static_cast<uint8_t>(g.h >> 8);
    std::copy(g.px.begin(), g.px.end(), image.begin() + 4);
}

void gputxor(double x, double y, const std::vector<uint8_t>& image)
{
    // An image that was never captured is empty and has no header to read, so nothing is drawn.
    if (image.size() < 4)
        return;
    plat::grimage g;
    g.w = image[0] | image[1] << 8;
    g.h = image[2] | image[3] << 8;
    // The header must not promise more pixels than the vector holds, or the copy below would run
    // past its end.
    if (image.size() < 4 + static_cast<size_t>(g.w) * static_cast<size_t>(g.h))
        return;
    g.px.assign(image.begin() + 4, image.begin() + 4 + static_cast<ptrdiff_t>(g.w) * g.h);
    plat::grput(x, y, g, plat::grxor);
}

// grprint takes neither position nor colour, so both are set before it.
void gprint(int row, int col, std::string_view text, int color)
{
    plat::grlocate(row, col);
    plat::grcolor(color);
    plat::grprint(text);
}

std::string gtextrow(int row)
{
    return plat::grtext(row);
}
