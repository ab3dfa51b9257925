// Inside the platform: the graphics screen's memory, its changed rectangles
// and the glyphs, as the front ends (terminal, window, PNG) read them, and
// the coordinate mapping and pixel writing the files of the drawing verbs
// share (framebuffer, primitives, flood fill, draw strings).
#pragma once
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics.h"

namespace plat::detail {

// A rectangle of screen pixels, corners included.
struct grrect {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
};

// What grprint left in one text cell of the graphics screen.
struct grtextcell {
    uint8_t ch = ' ';
    uint8_t fg = 0;
    uint8_t bg = 0;
    bool printed = false;  // grprint wrote this cell since it was last cleared
};

// The pixels' memory: zeroed by calloc when it is taken, and left as it is
// when the vector grows into it, so that a page no mode has used yet is
// touched only when something is drawn on it (a page first touched costs
// more than clearing it does). framebuffer.cpp clears what a mode used.
template <class T> struct zeroedalloc {
    using value_type = T;
    zeroedalloc() = default;
    template <class U> zeroedalloc(const zeroedalloc<U>&) {}
    T* allocate(size_t n)
    {
        void* p = std::calloc(n, sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { std::free(p); }
    // Growing leaves the new elements as calloc made them.
    template <class U> void construct(U*) noexcept {}
    template <class U, class... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U> bool operator==(const zeroedalloc<U>&) const { return true; }
};
using pixelbuffer = std::vector<uint8_t, zeroedalloc<uint8_t>>;

struct graphstate {
    int mode = grtextmode;
    int w = 0, h = 0;                          // pixels; 0 in the text mode
    int rows = 25, glyphh = 14;                // text grid of the graphics screen
    pixelbuffer fb;                            // w * h colour indices, row by row
    size_t fbused = 0;                         // bytes of fb's memory a mode has used (the rest is zero)
    std::array<long, 16> pal{};                // red + 256 green + 65536 blue, 6 bits each
    int vx1 = 0, vy1 = 0, vx2 = -1, vy2 = -1;  // viewport, corners included
    bool windowed = false;
    double wl = 0, wb = 0, wr = 1, wt = 1;  // world window
    double lastx = 0, lasty = 0;            // last point drawn, screen pixels
    int row = 1, col = 1, fg = 15;          // text cursor and colour
    std::vector<grtextcell> text;           // 80 * rows
    int drawcolor = 15, drawscale = 4;      // grdraw's colour and scale
    int capacity = -1;                      // grcapacity(); -1: the front end's
    // Changes since the front end last presented: rectangles, and a whole new
    // picture (mode, text grid or palette changed) counted up in `epoch`.
    std::vector<grrect> changed;
    unsigned epoch = 0;
    // Pages 1 and 2 of the graphics screen, saved and restored with the text
    // pages while a graphics mode is shown (empty until saved in this mode).
    std::array<pixelbuffer, 4> fbpages;
    std::array<std::vector<grtextcell>, 4> textpages;
};
graphstate& graph();

// The text screen written while a graphics mode is shown: the cell at `pos`
// (row * 80 + column, 0-based) is drawn on the graphics screen too, as the
// PC's one screen showed it, and pages copied with vidpcopy take the
// graphics screen along.
void grtextmirror(int pos, uint8_t ch, uint8_t fg, uint8_t bg);
void grpagecopy(int from, int to);

// Adds a changed rectangle (clipped to the screen).
void grmark(int x0, int y0, int x1, int y1);
// Takes the changed rectangles, leaving none.
std::vector<grrect> grtakechanged();

// The 16 colours as 8-bit red, green and blue.
void grrgb(int index, uint8_t& r, uint8_t& g, uint8_t& b);

// Glyph rows of code page 437 character `ch`, `height` (8, 14 or 16) bytes,
// bit 7 the leftmost pixel; nullptr when the font could not be loaded (the
// reason is in grfontreason()).
const uint8_t* glyph(int height, uint8_t ch);

// The folder grsnapfolder() set.
const std::string& grsnapdir();

// The front ends' screenshot key: writes the screen shown as
// <snap folder>qmx-YYYYMMDD-HHMMSS.png and returns the note that tells where
// it went (or why it failed), at most 79 characters long.
std::string grsnapkey();

// Pixel rows the front end can show (480, 350 or 0), as grcombination and
// grscreen ask it.
int frontgrlines();

// ---- Shared by the drawing verbs ----

// A graphics mode is shown (the verbs do nothing in the text mode).
inline bool graphicson()
{
    return graph().mode != grtextmode;
}

// Nearest whole number, halves away from zero, as lround gives it; without
// the call where the fraction is exact.
inline long iround(double v)
{
    if (!(std::fabs(v) < 1e15))
        return std::lround(v);
    long t = static_cast<long>(v);
    const double f = v - static_cast<double>(t);
    if (f >= 0.5)
        ++t;
    else if (f <= -0.5)
        --t;
    return t;
}

// Keeps coordinates far off the screen within reach of integer arithmetic.
inline double bounded(double v)
{
    if (!(v == v))
        return -1e7;  // NaN: far off, drawn nowhere
    return std::clamp(v, -1e7, 1e7);
}

// Screen pixel (not yet rounded) of a world coordinate, or of a pixel
// coordinate while no world window is set.
inline double physxd(double x, const graphstate& g = graph())
{
    if (!g.windowed || g.wr == g.wl)
        return bounded(x);
    return bounded(g.vx1 + (x - g.wl) * (g.vx2 - g.vx1) / (g.wr - g.wl));
}

inline double physyd(double y, const graphstate& g = graph())
{
    if (!g.windowed || g.wt == g.wb)
        return bounded(y);
    return bounded(g.vy2 - (y - g.wb) * (g.vy2 - g.vy1) / (g.wt - g.wb));
}

inline bool inview(long x, long y)
{
    const auto& g = graph();
    return x >= g.vx1 && x <= g.vx2 && y >= g.vy1 && y <= g.vy2;
}

// Draws the pixels of one verb, clipped to the viewport, keeping the box of
// what was touched; the box is marked changed when the painter goes.
struct painter {
    graphstate& g = graph();
    long bx0 = 1L << 30, by0 = 1L << 30, bx1 = -(1L << 30), by1 = -(1L << 30);
    void set(long x, long y, int color)
    {
        if (x < g.vx1 || x > g.vx2 || y < g.vy1 || y > g.vy2)
            return;
        g.fb[static_cast<size_t>(y) * g.w + x] = static_cast<uint8_t>(color & 15);
        touch(x, y);
    }
    void touch(long x, long y)
    {
        bx0 = std::min(bx0, x);
        by0 = std::min(by0, y);
        bx1 = std::max(bx1, x);
        by1 = std::max(by1, y);
    }
    ~painter()
    {
        if (bx1 >= bx0)
            grmark(static_cast<int>(bx0), static_cast<int>(by0), static_cast<int>(bx1),
                   static_cast<int>(by1));
    }
};

// A line between two screen pixels, both ends drawn, in colour `color` where
// the bits of `pattern` (from bit 15 on, one a step) are set; clipped to the
// viewport, its box added to `pt`'s.
void rawline(long x1, long y1, long x2, long y2, int color, int pattern, painter& pt);

}  // namespace plat::detail
