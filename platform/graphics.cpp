// The graphics verbs on the framebuffer in memory: modes, palette, viewport
// and world window, lines, arcs, fills, vector commands, images and text
// rows. Every verb marks the rectangle it changed; the front ends read the
// pixels and the marks when they present, nothing here knows of them.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"

namespace plat {

namespace {
// Declared ahead because the text mirror below calls it before its definition; the default black
// background lives here, so callers that leave bg out depend on this line.
void drawcell(int row, int col, uint8_t ch, int fg, int bg = 0);
}

namespace detail {

// The state is built at the first call, so no other static object's construction order matters.
// The verbs hold it by reference, and a change made in one is seen at once by the rest.
graphstate& graph()
{
    static graphstate g;
    return g;
}

// Corners are inclusive and may lie off the screen in any direction. After clipping, a box with
// nothing left is dropped, which also covers text mode, where w and h are 0 and x1 becomes -1.
void grmark(int x0, int y0, int x1, int y1)
{
    auto& g = graph();
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g.w - 1);
    y1 = std::min(y1, g.h - 1);
    if (x1 < x0 || y1 < y0)
        return;
    // A rectangle that touches or overlaps the last one grows it; beyond a
    // few rectangles everything merges into one, which is what a full
    // redraw costs anyway.
    if (!g.changed.empty()) {
        grrect& last = g.changed.back();
        // Only the newest rectangle is compared, so older ones in the list may overlap. The one
        // pixel of slack joins neighbours: a text cell at x 0 to 7 followed by one at 8 to 15
        // passes as 8 <= 7 + 1, and a printed row becomes one rectangle.
        if (x0 <= last.x1 + 1 && x1 >= last.x0 - 1 && y0 <= last.y1 + 1 && y1 >= last.y0 - 1) {
            last = grrect{std::min(x0, last.x0), std::min(y0, last.y0), std::max(x1, last.x1),
                          std::max(y1, last.y1)};
            return;
        }
    }
    g.changed.push_back(grrect{x0, y0, x1, y1});
    // The 33rd rectangle collapses the list into one bounding box, so a caller of grtakechanged
    // gets at most 32.
    if (g.changed.size() > 32) {
        grrect all = g.changed.front();
        for (const auto& r : g.changed)
            all = grrect{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                         std::max(all.y1, r.y1)};
        g.changed.assign(1, all);
    }
}

// Swapping empties the shared list while handing it over: the marks are consumed, and a caller
// that drops the result loses them.
std::vector<grrect> grtakechanged()
{
    std::vector<grrect> out;
    out.swap(graph().changed);
    return out;
}

// A palette entry keeps red in the lowest byte, then green, then blue, each 0 to 63. The index
// wraps at 16 instead of failing.
void grrgb(int index, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const long v = graph().pal[index & 15];
    // Masking with 63 drops the higher channels still present after the shift. Adding 31 before
    // dividing rounds to nearest: 42 gives 10741 / 63 = 170, and 63 gives 255.
    auto scale = [](long c) { return static_cast<uint8_t>(((c & 63) * 255 + 31) / 63); };
    r = scale(v);
    g = scale(v >> 8);
    b = scale(v >> 16);
}

// pos counts cells from 0 in rows of 80, so 85 is row 2, column 6. The graphics cursor is neither
// used nor moved, and cells below the current grid are ignored.
void grtextmirror(int pos, uint8_t ch, uint8_t fg, uint8_t bg)
{
    auto& g = graph();
    const int row = pos / 80 + 1, col = pos % 80 + 1;
    if (g.mode == grtextmode || row > g.rows)
        return;
    drawcell(row, col, ch, fg & 15, bg & 15);
    g.text[static_cast<size_t>(row - 1) * 80 + (col - 1)] =
        grtextcell{ch, static_cast<uint8_t>(fg & 15), static_cast<uint8_t>(bg & 15), true};
}

// Page 0 stands for the live framebuffer and text grid; other numbers name saved copies. Both
// numbers index the page arrays directly, so the caller must keep them in range.
void grpagecopy(int from, int to)
{
    auto& g = graph();
    if (g.mode == grtextmode)
        return;
    if (from == 0) {
        g.fbpages[to] = g.fb;
        g.textpages[to] = g.text;
        return;
    }
    // Comparing sizes catches a page that was never saved (empty) as well as one saved under
    // another text grid: 30 rows hold 2400 cells, 60 rows 4800. Copying such a page in would leave
    // the live buffers the wrong size for g.rows.
    if (g.fbpages[from].size() != g.fb.size() || g.textpages[from].size() != g.text.size())
        return;  // nothing saved in this mode and grid
    if (to == 0) {
        g.fb = g.fbpages[from];
        g.text = g.textpages[from];
        grmark(0, 0, g.w - 1, g.h - 1);
    } else {
        g.fbpages[to] = g.fbpages[from];
        g.textpages[to] = g.textpages[from];
    }
}

// A capacity of 0 or more overrides the front end's own answer; 0 therefore refuses both graphics
// modes, and a negative value hands the question back to the front end.
int frontgrlines()
{
    const int cap = graph().capacity;
    return cap >= 0 ? cap : current().grlines();
}

}  // namespace detail

using detail::graph;
using detail::grmark;

namespace {

constexpr double twopi = 6.283185307179586;

// The PC's default colours in 6-bit intensities (red, green, blue).
constexpr uint8_t defaultpal[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Packs in the order grrgb unpacks: full white, 63 three times, gives 0x3F3F3F.
long rgb6(int r, int g, int b)
{
    return r + 256L * g + 65536L * b;
}

// Nearest whole number, halves away from zero, as lround gives it; without
// the call where the fraction is exact.
long iround(double v)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also goes to
    // lround instead of into the cast below.
    if (!(std::fabs(v) < 1e15))
        return std::lround(v);
    long t = static_cast<long>(v);
    // The cast cuts towards zero, so the fraction has the sign of v: -2.5 gives t = -2 and f =
    // -0.5, which steps on to -3.
    const double f = v - static_cast<double>(t);
    if (f >= 0.5)
        ++t;
    else if (f <= -0.5)
        --t;
    return t;
}

// Keeps coordinates far off the screen within reach of integer arithmetic.
double bounded(double v)
{
    if (!(v == v))
        return -1e7;  // NaN: far off, drawn nowhere
    return std::clamp(v, -1e7, 1e7);
}

// Maps the window's left edge to the viewport's left edge and its right edge to the right one:
// with a window of 0 to 100 on pixels 0 to 639, x = 50 gives 319.5. Without a window, or with one
// of zero width that would divide by zero, x is already a screen pixel and is not shifted by the
// viewport.
double physxd(double x, const detail::graphstate& g = graph())
{
    if (!g.windowed || g.wr == g.wl)
        return bounded(x);
    return bounded(g.vx1 + (x - g.wl) * (g.vx2 - g.vx1) / (g.wr - g.wl));
}

// World y grows upwards and pixels downwards, so the bottom edge lands on vy2: with a window of 0
// to 100 on rows 0 to 349, y = 100 gives row 0.
double physyd(double y, const detail::graphstate& g = graph())
{
    if (!g.windowed || g.wt == g.wb)
        return bounded(y);
    return bounded(g.vy2 - (y - g.wb) * (g.vy2 - g.vy1) / (g.wt - g.wb));
}

bool inview(long x, long y)
{
    const auto& g = graph();
    return x >= g.vx1 && x <= g.vx2 && y >= g.vy1 && y <= g.vy2;
}

// Draws the pixels of one verb, clipped to the viewport, keeping the box of
// what was touched for the changed mark.
struct painter {
    detail::graphstate& g = graph();
    // The box starts inside out, so a painter that touched nothing fails the test in its
    // destructor and marks nothing.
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
    // The mark is made when the painter goes out of scope, so one painter kept for a whole verb
    // yields one rectangle for all its pixels. Code that writes to the framebuffer directly must
    // call touch itself.
    ~painter()
    {
        if (bx1 >= bx0)
            grmark(static_cast<int>(bx0), static_cast<int>(by0), static_cast<int>(bx1), static_cast<int>(by1));
    }
};

// The step range [lo, hi] of a line of n steps from (x1, y1) whose pixels
// can fall inside the viewport (Liang-Barsky on the ideal segment, one pixel
// of slack); false when none can.
bool linesteps(long x1, long y1, long x2, long y2, long n, long& lo, long& hi)
{
    const auto& g = graph();
    double t0 = 0, t1 = 1;
    const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
    const double p[4] = {-dx, dx, -dy, dy};
    // Entry i states that the segment is on the inner side of one edge (left, right, top, bottom)
    // while p[i] * t <= q[i]. The viewport is widened by a pixel because a rounded pixel can lie
    // inside while the ideal point is just outside.
    const double q[4] = {x1 - (g.vx1 - 1.0), (g.vx2 + 1.0) - x1, y1 - (g.vy1 - 1.0), (g.vy2 + 1.0) - y1};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this edge, so it is wholly inside or wholly outside of it.
        // A line of a single point has all four p at 0 and is decided here alone.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        // A negative p means the line enters across this edge and raises the start; a positive one
        // means it leaves and lowers the end.
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    // One step more at each end absorbs rounding. From x = -65 to 63 with the viewport starting at
    // 0, t0 is 64 / 128 = 0.5 and lo is 63, which is x = -2; the caller's pixel test discards the
    // surplus.
    lo = std::max(0L, static_cast<long>(std::floor(t0 * n)) - 1);
    hi = std::min(n, static_cast<long>(std::ceil(t1 * n)) + 1);
    return lo <= hi;
}

// A line between screen pixels. Step i along the longer axis puts the other
// coordinate at the nearest pixel of the ideal line, round((2 i |minor| + n) /
// 2n) rounded down, kept as a quotient and a remainder from one step to the
// next; pattern bit 15 - i % 16 says whether step i draws. Only the steps the
// clip can reach are walked, the pixels are tested against the viewport only
// when an end lies outside it, and the line's box is marked once.
void rawline(long x1, long y1, long x2, long y2, int color, int pattern, painter& pt)
{
    detail::graphstate& g = pt.g;
    const long dx = x2 - x1, dy = y2 - y1;
    const long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const long n = std::max(adx, ady);
    const bool inside = x1 >= g.vx1 && x1 <= g.vx2 && y1 >= g.vy1 && y1 <= g.vy2 && x2 >= g.vx1 &&
                        x2 <= g.vx2 && y2 >= g.vy1 && y2 <= g.vy2;
    long lo = 0, hi = n;
    if (!inside && !linesteps(x1, y1, x2, y2, n, lo, hi))
        return;
    const bool xmajor = adx >= ady;
    // am is the distance along the shorter axis. It never exceeds n, which is why a step below
    // needs at most one correction of the remainder.
    const long am = xmajor ? ady : adx;
    const long msign = (xmajor ? dx : dy) < 0 ? -1 : 1, nsign = (xmajor ? dy : dx) < 0 ? -1 : 1;
    const long w = g.w;
    const long twon = 2 * n, twoam = 2 * am;
    long q = 0, r = 0;  // (2 lo am + n) = q 2n + r
    if (n > 0) {
        // Computes the state at step lo directly instead of walking up to it. Coordinates reach
        // 1e7 either way, so the product can pass 32 bits and is taken in long long. The added n
        // turns the division into rounding to nearest.
        const long long num = 2LL * lo * am + n;
        q = static_cast<long>(num / twon);
        r = static_cast<long>(num % twon);
    }
    long a = lo * msign, off = q * nsign;
    const uint8_t c = static_cast<uint8_t>(color & 15);
    uint8_t* fb = g.fb.data();
    const unsigned pat = static_cast<unsigned>(pattern) & 0xFFFFu;
    // Starting at lo % 16 keeps a dashed line in phase when its beginning is clipped away: lo = 98
    // starts at pattern bit 13, just as if steps 0 to 97 had been walked.
    unsigned bit = 15u - static_cast<unsigned>(lo % 16);
    long fx = 0, fy = 0, lx = 0, ly = 0;
    bool any = false;
    for (long i = lo; i <= hi; ++i) {
        if ((pat >> bit) & 1u) {
            const long x = xmajor ? x1 + a : x1 + off, y = xmajor ? y1 + off : y1 + a;
            if (inside || (x >= g.vx1 && x <= g.vx2 && y >= g.vy1 && y <= g.vy2)) {
                fb[y * w + x] = c;
                if (!any) {
                    fx = x;
                    fy = y;
                    any = true;
                }
                lx = x;
                ly = y;
            }
        }
        // Unsigned wrap-around and the mask take bit 0 back to bit 15.
        bit = (bit - 1u) & 15u;
        a += msign;
        r += twoam;
        // For dx = 4, dy = 2 the remainder starts at 4 and grows by 4 against a limit of 8, giving
        // offsets 0, 1, 1, 2, 2 for the five pixels.
        if (r >= twon) {
            r -= twon;
            off += nsign;
        }
    }
    if (any) {
        // Both coordinates move one way along a line: its ends hold the box.
        pt.touch(std::min(fx, lx), std::min(fy, ly));
        pt.touch(std::max(fx, lx), std::max(fy, ly));
    }
}

void physline(double px1, double py1, double px2, double py2, int color, int pattern)
{
    painter pt;
    rawline(iround(px1), iround(py1), iround(px2), iround(py2), color, pattern, pt);
    // The unrounded ends are kept as the last point, so later relative moves do not add up
    // rounding errors.
    pt.g.lastx = px2;
    pt.g.lasty = py2;
}

bool ready()
{
    return graph().mode != grtextmode;
}

// The grid is sized from g.rows, so a caller changing the row count must store it first.
void cleartext()
{
    auto& g = graph();
    g.text.assign(static_cast<size_t>(80) * g.rows, detail::grtextcell{});
    g.row = 1;
    g.col = 1;
}

// Fills an 8 x glyphh text cell with character `ch` in colour fg on bg.
void drawcell(int row, int col, uint8_t ch, int fg, int bg)
{
    auto& g = graph();
    // Row and column count from 1 and are not checked here; a cell outside the grid would write
    // outside its place in the framebuffer. The viewport is ignored: text may land anywhere on the
    // screen.
    const int x0 = (col - 1) * 8, y0 = (row - 1) * g.glyphh;
    const uint8_t* rows = detail::glyph(g.glyphh, ch);
    for (int y = 0; y < g.glyphh; ++y) {
        // A character without a glyph is drawn as a blank cell in the background colour. In each
        // row of a glyph the highest bit is the leftmost pixel.
        const uint8_t bits = rows ? rows[y] : 0;
        uint8_t* p = &g.fb[static_cast<size_t>(y0 + y) * g.w + x0];
        for (int x = 0; x < 8; ++x)
            p[x] = static_cast<uint8_t>((bits & (0x80 >> x)) ? fg : bg);
    }
    grmark(x0, y0, x0 + 7, y0 + g.glyphh - 1);
}

}  // namespace

int grcombination()
{
    const int lines = detail::frontgrlines();
    return lines >= 480 ? 8 : lines >= 350 ? 4 : 0;
}

// Returns 0, or 5 for an unknown mode or one taller than the front end can show. Both tests come
// before the first assignment, so a refused call leaves the current mode and picture as they were.
int grscreen(int mode)
{
    auto& g = graph();
    int w = 0, h = 0, rows = 25;
    if (mode == grega) {
        w = 640, h = 350, rows = 25;
    } else if (mode == grvga) {
        w = 640, h = 480, rows = 30;
    } else if (mode != grtextmode) {
        return 5;
    }
    if (h > detail::frontgrlines())
        return 5;
    g.mode = mode;
    g.w = w;
    g.h = h;
    g.fb.assign(static_cast<size_t>(w) * h, 0);
    g.rows = rows;
    // Gives glyphs of 350 / 25 = 14 or 480 / 30 = 16 lines. Text mode has h = 0 and needs its own
    // value.
    g.glyphh = mode == grtextmode ? 16 : h / rows;
    g.vx1 = 0, g.vy1 = 0, g.vx2 = w - 1, g.vy2 = h - 1;
    g.windowed = false;
    g.lastx = w / 2, g.lasty = h / 2;
    g.fg = 15;
    // A draw scale of 4 means one pixel per unit, see grdraw.
    g.drawcolor = 15, g.drawscale = 4;
    g.changed.clear();
    // Saved pages belong to the old mode; once emptied they fail the size test in grpagecopy until
    // they are saved again.
    for (auto& p : g.fbpages)
        p.clear();
    for (auto& p : g.textpages)
        p.clear();
    // The old marks are gone and no new one is made, so the raised epoch is what records that the
    // whole picture changed.
    ++g.epoch;
    grpalreset();
    cleartext();
    return 0;
}

int grmode()
{
    return graph().mode;
}
int grwidthpx()
{
    return graph().w;
}
int grheightpx()
{
    return graph().h;
}

// Returns 5 for a row count the mode does not offer. Asking for the present count succeeds without
// clearing anything; a real change wipes pixels and text but keeps the viewport, window and last
// point.
int grwidth(int rows)
{
    auto& g = graph();
    const bool ok = (g.mode == grvga && (rows == 30 || rows == 60)) ||
                    (g.mode == grega && (rows == 25 || rows == 43));
    if (!ok)
        return 5;
    if (rows == g.rows)
        return 0;
    g.rows = rows;
    // The denser grids use 8-line glyphs: 60 rows fill all 480 lines, while 43 rows cover 344 of
    // the 350.
    g.glyphh = rows >= 43 ? 8 : g.h / rows;
    // The old PC cleared the screen when the text grid changed.
    std::fill(g.fb.begin(), g.fb.end(), 0);
    cleartext();
    ++g.epoch;
    return 0;
}

int grrows()
{
    return graph().rows;
}

// Pixels hold palette indexes, so a new colour alters no framebuffer byte and marks no rectangle;
// the epoch goes up instead, and only if the masked value differs. An index outside 0 to 15 is
// ignored.
void grpalette(int index, long rgb)
{
    if (index < 0 || index > 15)
        return;
    auto& g = graph();
    const long v = rgb & 0x3F3F3F;
    if (g.pal[index] != v) {
        g.pal[index] = v;
        ++g.epoch;
    }
}

void grpalreset()
{
    auto& g = graph();
    for (int i = 0; i < 16; ++i)
        g.pal[i] = rgb6(defaultpal[i][0], defaultpal[i][1], defaultpal[i][2]);
    ++g.epoch;
}

long grpalcolor(int index)
{
    return index >= 0 && index <= 15 ? graph().pal[index] : 0;
}

// Clears the whole screen whatever the viewport, and sends the text cursor home. Viewport, window
// and last point stay.
void grcls()
{
    auto& g = graph();
    if (!ready())
        return;
    std::fill(g.fb.begin(), g.fb.end(), 0);
    cleartext();
    grmark(0, 0, g.w - 1, g.h - 1);
}

// Corners may come in any order and are clamped to the screen, which lets the drawing code use a
// pixel that passed the viewport test as a framebuffer index unchecked. A fill or border outside 0
// to 15 means none. An existing world window maps onto the new viewport from now on.
void grview(int x1, int y1, int x2, int y2, int fill, int border)
{
    auto& g = graph();
    if (!ready())
        return;
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
    x1 = std::clamp(x1, 0, g.w - 1);
    x2 = std::clamp(x2, 0, g.w - 1);
    y1 = std::clamp(y1, 0, g.h - 1);
    y2 = std::clamp(y2, 0, g.h - 1);
    g.vx1 = x1, g.vy1 = y1, g.vx2 = x2, g.vy2 = y2;
    if (fill >= 0 && fill <= 15) {
        for (int y = y1; y <= y2; ++y)
            std::fill_n(&g.fb[static_cast<size_t>(y) * g.w + x1], x2 - x1 + 1, static_cast<uint8_t>(fill));
        grmark(x1, y1, x2, y2);
    }
    if (border >= 0 && border <= 15) {
        // The border lies one pixel outside the viewport, so clipped drawing cannot overwrite it.
        // Parts beyond the screen edge are skipped; a viewport covering the whole screen shows no
        // border.
        auto put = [&](int x, int y) {
            if (x >= 0 && x < g.w && y >= 0 && y < g.h)
                g.fb[static_cast<size_t>(y) * g.w + x] = static_cast<uint8_t>(border);
        };
        for (int x = x1 - 1; x <= x2 + 1; ++x) {
            put(x, y1 - 1);
            put(x, y2 + 1);
        }
        for (int y = y1; y <= y2; ++y) {
            put(x1 - 1, y);
            put(x2 + 1, y);
        }
        grmark(x1 - 1, y1 - 1, x2 + 1, y2 + 1);
    }
}

void grviewreset()
{
    auto& g = graph();
    g.vx1 = 0, g.vy1 = 0, g.vx2 = g.w - 1, g.vy2 = g.h - 1;
}

// The edges are stored as given: a left larger than right, or a bottom larger than top, mirrors
// that axis in the mapping.
void grwindow(double left, double bottom, double right, double top)
{
    auto& g = graph();
    g.windowed = true;
    g.wl = left, g.wb = bottom, g.wr = right, g.wt = top;
}

int grphysx(double x)
{
    return static_cast<int>(iround(physxd(x)));
}

int grphysy(double y)
{
    return static_cast<int>(iround(physyd(y)));
}

void grpset(double x, double y, int color)
{
    if (!ready())
        return;
    painter pt;
    const double px = physxd(x), py = physyd(y);
    // The painter clips the pixel, but the last point moves even when nothing was drawn.
    pt.set(iround(px), iround(py), color);
    graph().lastx = px;
    graph().lasty = py;
}

// Answers -1 outside the viewport, even for pixels that exist on the screen; grpixel is the one
// that reads the whole screen in raw pixels.
int grpoint(double x, double y)
{
    if (!ready())
        return -1;
    const long px = iround(physxd(x)), py = iround(physyd(y));
    if (!inview(px, py))
        return -1;
    return graph().fb[static_cast<size_t>(py) * graph().w + px];
}

void grline(double x1, double y1, double x2, double y2, int color, int pattern)
{
    const auto& g = graph();
    if (g.mode == grtextmode)
        return;
    physline(physxd(x1, g), physyd(y1, g), physxd(x2, g), physyd(y2, g), color, pattern & 0xFFFF);
}

void grbox(double x1, double y1, double x2, double y2, int color, bool filled)
{
    if (!ready())
        return;
    long a = iround(physxd(x1)), b = iround(physyd(y1)), c = iround(physxd(x2)), d = iround(physyd(y2));
    // Sorting follows the conversion because the window turns y over: a larger world y is usually
    // the smaller pixel row.
    if (a > c)
        std::swap(a, c);
    if (b > d)
        std::swap(b, d);
    const auto& g = graph();
    painter pt;
    if (filled) {
        // The loops are cut to the viewport beforehand; coordinates may be as far off as 1e7, and
        // testing each such pixel would take very long.
        for (long y = std::max<long>(b, g.vy1); y <= std::min<long>(d, g.vy2); ++y)
            for (long x = std::max<long>(a, g.vx1); x <= std::min<long>(c, g.vx2); ++x)
                pt.set(x, y, color);
    } else {
        rawline(a, b, c, b, color, 0xFFFF, pt);
        rawline(a, d, c, d, color, 0xFFFF, pt);
        rawline(a, b, a, d, color, 0xFFFF, pt);
        rawline(c, b, c, d, color, 0xFFFF, pt);
    }
    graph().lastx = static_cast<double>(c);
    graph().lasty = static_cast<double>(d);
}

void grcircle(double x, double y, double r, int color, double start, double end, double aspect)
{
    if (!ready())
        return;
    auto& g = graph();
    // A negative aspect asks for the mode's default, which makes circles look round on a 4:3
    // screen: about 0.729 for 640 x 350, and 1 for 640 x 480.
    if (aspect < 0)
        aspect = g.mode == grega ? 350.0 / 640.0 * 4.0 / 3.0 : 1.0;
    double scale = 1;
    // The radius is given in horizontal world units, so it is scaled by the x mapping alone.
    if (g.windowed && g.wr != g.wl)
        scale = std::fabs((g.vx2 - g.vx1) / (g.wr - g.wl));
    r = std::fabs(r) * scale;
    // The limit also bounds the outline table built below, which grows with the radius.
    if (!(r == r) || r > 1e5)
        return;
    // The longer axis gets the full radius: r = 100 gives 50 x 100 at aspect 2, and 100 x 50 at
    // aspect 0.5.
    const double rx = aspect <= 1 ? r : r / aspect;
    const double ry = aspect <= 1 ? r * aspect : r;
    const double cxd = physxd(x), cyd = physyd(y);
    const long cx = iround(cxd), cy = iround(cyd);
    // Negative angles draw a radius to that end of the arc as well.
    const bool radstart = start < 0, radend = end < 0;
    // The divisor is a hair above a full turn so that an angle of exactly two pi stays two pi;
    // reduced to 0, a whole circle would shrink to an empty arc.
    start = std::fmod(std::fabs(start), twopi + 1e-9);
    end = std::fmod(std::fabs(end), twopi + 1e-9);
    const bool full = std::fabs(std::fabs(end - start) - twopi) < 1e-9;
    auto inarc = [&](double a) {
        if (full)
            return true;
        constexpr double eps = 1e-9;
        if (start <= end)
            return a >= start - eps && a <= end + eps;
        return a >= start - eps || a <= end + eps;  // the arc passes through angle 0
    };
    painter pt;
    auto plot = [&](long dx, long dy) {  // dy upwards
        if (full) {
            pt.set(cx + dx, cy - dy, color);
            return;
        }
        // Dividing by the radii gives the ellipse's parameter angle, the same one the radius lines
        // use, so an arc's end and its radius meet on a flattened circle too.
        double a = std::atan2(ry > 0 ? dy / ry : 0.0, rx > 0 ? dx / rx : 0.0);
        if (a < 0)
            a += twopi;
        // The points on the axes belong to both angles they stand for.
        if (dy == 0 && dx > 0 && !full && inarc(twopi)) {
            pt.set(cx + dx, cy - dy, color);
            return;
        }
        if (inarc(a))
            pt.set(cx + dx, cy - dy, color);
    };
    // Each quadrant's outline: one pixel per column and one per row, so that
    // steep and flat parts both stay connected.
    const long irx = iround(rx), iry = iround(ry);
    std::vector<std::pair<long, long>> quarter;
    quarter.reserve(static_cast<size_t>(irx + iry + 2));
    for (long i = 0; i <= irx; ++i) {
        // irx is rounded and may exceed rx (4.6 becomes 5), so the ratio is capped at 1 to keep
        // the square root's argument from going negative.
        const double t = rx > 0 ? std::min(1.0, i / rx) : 1.0;
        quarter.emplace_back(i, static_cast<long>(ry * std::sqrt(1 - t * t) + 0.5));
    }
    for (long j = 0; j <= iry; ++j) {
        const double t = ry > 0 ? std::min(1.0, j / ry) : 1.0;
        quarter.emplace_back(static_cast<long>(rx * std::sqrt(1 - t * t) + 0.5), j);
    }
    // Mirrors the quarter into the four quadrants. Pixels on the axes come up twice, which does no
    // harm as the same colour is written.
    for (int q = 0; q < 4; ++q) {
        const long sx = (q == 0 || q == 3) ? 1 : -1, sy = (q < 2) ? 1 : -1;
        for (const auto& [dx, dy] : quarter)
            plot(sx * dx, sy * dy);
    }
    auto radius = [&](double a) {
        rawline(cx, cy, cx + iround(rx * std::cos(a)), cy - iround(ry * std::sin(a)), color, 0xFFFF, pt);
    };
    if (radstart)
        radius(start);
    if (radend)
        radius(end);
    g.lastx = cxd;
    g.lasty = cyd;
}

void grpaint(double x, double y, int fill, int border)
{
    if (!ready())
        return;
    auto& g = graph();
    const long sx = iround(physxd(x)), sy = iround(physyd(y));
    // The last point moves even when the fill then finds its start outside the viewport or on the
    // border colour.
    g.lastx = physxd(x);
    g.lasty = physyd(y);
    if (!inview(sx, sy))
        return;
    const uint8_t b = static_cast<uint8_t>(border & 15), f = static_cast<uint8_t>(fill & 15);
    uint8_t* fb = g.fb.data();
    const long w = g.w;
    if (fb[sy * w + sx] == b)
        return;
    // Scan-line fill. A pixel filled carries bit 7 until the end, so that the
    // fill never crosses its own pixels when the fill colour differs from the
    // border colour; a pixel is open when it is neither border nor filled.
    // Eight pixels are looked at a time where they are all alike.
    constexpr uint8_t done = 0x80;
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const uint8_t mark = static_cast<uint8_t>(f | done);
    const uint64_t bb = ones * b;
    // Copies the bytes because a run may start at any address, not just at a multiple of 8.
    auto word = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto allopen = [&](uint64_t v) {
        const uint64_t z = v ^ bb;  // a byte of the border colour becomes 0
        // The first test rejects words holding a filled pixel. The second is the usual search for
        // a zero byte: subtracting 1 sets the high bit of a byte that was 0, so the result is 0
        // exactly when no pixel has the border colour.
        return (v & highs) == 0 && ((z - ones) & ~z & highs) == 0;
    };
    auto open = [&](uint8_t v) { return v != b && v < done; };
    struct seed {
        long x, y;
    };
    std::vector<seed> stack{{sx, sy}};
    long top = sy, bottom = sy, left = sx, right = sx;
    while (!stack.empty()) {
        const seed s = stack.back();
        stack.pop_back();
        uint8_t* row = fb + s.y * w;
        // A seed can be covered by another run between being pushed and popped, so it is tested
        // again.
        if (!open(row[s.x]))
            continue;
        long l = s.x, r = s.x;
        // Looks at pixels l - 8 to l - 1 together and goes on singly near the viewport's edge or
        // once a word is mixed. The rightward search does the same with r + 1 to r + 8.
        while (l - 8 >= g.vx1 && allopen(word(row + l - 8)))
            l -= 8;
        while (l > g.vx1 && open(row[l - 1]))
            --l;
        while (r + 8 <= g.vx2 && allopen(word(row + r + 1)))
            r += 8;
        while (r < g.vx2 && open(row[r + 1]))
            ++r;
        std::memset(row + l, mark, static_cast<size_t>(r - l + 1));
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, s.y);
        bottom = std::max(bottom, s.y);
        for (long ny = s.y - 1; ny <= s.y + 1; ny += 2) {
            if (ny < g.vy1 || ny > g.vy2)
                continue;
            const uint8_t* next = fb + ny * w;
            // One seed at the start of every open run within [l, r].
            long i = l;
            bool inrun = false;
            while (i <= r) {
                if (i + 7 <= r) {
                    const uint64_t v = word(next + i);
                    if ((v & highs) == highs) {  // filled already
                        i += 8;
                        inrun = false;
                        continue;
                    }
                    // Inside a run, eight open pixels add no seed. Outside one, the code falls
                    // through to the single-pixel step, which pushes the seed and opens the run.
                    if (inrun && allopen(v)) {
                        i += 8;
                        continue;
                    }
                }
                const bool o = open(next[i]);
                if (o && !inrun)
                    stack.push_back(seed{i, ny});
                inrun = o;
                ++i;
            }
        }
    }
    // Takes bit 7 off again over the bounding box of the fill. Pixels in the box that were not
    // filled hold colours 0 to 15 and come through the mask unchanged.
    for (long py = top; py <= bottom; ++py) {
        uint8_t* row = fb + py * w;
        long px = left;
        for (; px + 8 <= right + 1; px += 8) {
            const uint64_t v = word(row + px) & (ones * 15);
            std::memcpy(row + px, &v, 8);
        }
        for (; px <= right; ++px)
            row[px] &= 15;
    }
    grmark(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
}

// Works in screen pixels from the last point, past any world window. Colour and scale stay in the
// shared state for the next string, while the B and N prefixes last for one move and end with the
// string.
void grdraw(std::string_view cmds)
{
    if (!ready())
        return;
    auto& g = graph();
    size_t i = 0;
    auto skip = [&] {
        while (i < cmds.size() && (cmds[i] == ' ' || cmds[i] == ';'))
            ++i;
    };
    // A number, with its sign; `had` tells whether there was one.
    auto number = [&](bool& had, bool& signed_) {
        skip();
        had = false;
        signed_ = false;
        long sign = 1;
        if (i < cmds.size() && (cmds[i] == '+' || cmds[i] == '-')) {
            signed_ = true;
            sign = cmds[i] == '-' ? -1 : 1;
            ++i;
        }
        long v = 0;
        while (i < cmds.size() && std::isdigit(static_cast<unsigned char>(cmds[i]))) {
            had = true;
            // Capped at a million at each digit, so a long string of digits cannot overflow.
            v = std::min(v * 10 + (cmds[i] - '0'), 1000000L);
            ++i;
        }
        return sign * v;
    };
    bool penup = false, noupdate = false;
    auto move = [&](double nx, double ny) {
        const double ox = g.lastx, oy = g.lasty;
        if (!penup) {
            painter pt;
            rawline(iround(ox), iround(oy), iround(nx), iround(ny), g.drawcolor, 0xFFFF, pt);
        }
        // After N the last point goes back to where the move began, so the next command starts
        // from there.
        g.lastx = noupdate ? ox : nx;
        g.lasty = noupdate ? oy : ny;
        penup = false;
        noupdate = false;
    };
    while (i < cmds.size()) {
        skip();
        if (i >= cmds.size())
            break;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmds[i++])));
        bool had = false, sgn = false;
        // The scale counts quarter pixels per unit: with S8, U10 moves up 20 pixels.
        const double unit = g.drawscale / 4.0;
        switch (c) {
        case 'B': penup = true; break;
        case 'N': noupdate = true; break;
        case 'U': case 'D': case 'L': case 'R': case 'E': case 'F': case 'G': case 'H': {
            long n = number(had, sgn);
            if (!had)
                n = 1;
            // Diagonals move by the full distance on both axes, so E10 at scale 4 ends 10 right
            // and 10 up.
            const double d = n * unit;
            double dx = 0, dy = 0;
            if (c == 'U' || c == 'E' || c == 'H')
                dy = -d;
            if (c == 'D' || c == 'F' || c == 'G')
                dy = d;
            if (c == 'R' || c == 'E' || c == 'F')
                dx = d;
            if (c == 'L' || c == 'G' || c == 'H')
                dx = -d;
            move(g.lastx + dx, g.lasty + dy);
            break;
        }
        case 'M': {
            const long mx = number(had, sgn);
            // A sign on the first number makes the whole pair relative and scaled: M+10,5 moves 10
            // right and 5 down at scale 4. Without it, M10,5 goes to pixel 10, 5 at any scale.
            const bool relative = sgn;
            skip();
            if (i < cmds.size() && cmds[i] == ',')
                ++i;
            bool had2 = false, sgn2 = false;
            const long my = number(had2, sgn2);
            if (relative)
                move(g.lastx + mx * unit, g.lasty + my * unit);
            else
                move(static_cast<double>(mx), static_cast<double>(my));
            break;
        }
        case 'C': g.drawcolor = static_cast<int>(number(had, sgn) & 15); break;
        case 'S': {
            const long s = number(had, sgn);
            // S0, a negative number or no number brings back the default of 4.
            g.drawscale = s > 0 ? static_cast<int>(std::min(s, 255L)) : 4;
            break;
        }
        case 'P': {
            const long f = number(had, sgn);
            skip();
            if (i < cmds.size() && cmds[i] == ',')
                ++i;
            const long b = number(had, sgn);
            const double ox = g.lastx, oy = g.lasty;
            const bool win = g.windowed;
            // The last point is already in pixels; with the window left on, grpaint would convert
            // it a second time.
            g.windowed = false;
            grpaint(ox, oy, static_cast<int>(f), static_cast<int>(b));
            g.windowed = win;
            break;
        }
        default: break;  // an unknown letter is passed over
        }
    }
}

grimage grget(double x1, double y1, double x2, double y2)
{
    grimage img;
    if (!ready())
        return img;
    const auto& g = graph();
    long a = iround(physxd(x1)), b = iround(physyd(y1)), c = iround(physxd(x2)), d = iround(physyd(y2));
    if (a > c)
        std::swap(a, c);
    if (b > d)
        std::swap(b, d);
    // Coordinates can be as far apart as 2e7, so a side above 4096 pixels is refused before memory
    // is taken.
    if (c - a >= 4096 || d - b >= 4096)
        return img;
    img.w = static_cast<int>(c - a + 1);
    img.h = static_cast<int>(d - b + 1);
    // Parts of the rectangle beyond the screen stay 0. The viewport does not limit what is read.
    img.px.assign(static_cast<size_t>(img.w) * img.h, 0);
    for (long y = b; y <= d; ++y)
        for (long x = a; x <= c; ++x)
            if (x >= 0 && x < g.w && y >= 0 && y < g.h)
                img.px[static_cast<size_t>(y - b) * img.w + (x - a)] = g.fb[static_cast<size_t>(y) * g.w + x];
    return img;
}

void grput(double x, double y, const grimage& img, grputmode mode)
{
    if (!ready() || img.w <= 0 || img.h <= 0 || img.px.size() < static_cast<size_t>(img.w) * img.h)
        return;
    auto& g = graph();
    const long left = iround(physxd(x));
    // With a window y points upwards and the given point is the image's lower left corner: 10 rows
    // placed at pixel row 100 cover 91 to 100. Without a window it is the upper left corner.
    const long top = g.windowed ? iround(physyd(y)) - img.h + 1 : iround(physyd(y));
    painter pt;
    for (long j = 0; j < img.h; ++j) {
        const long py = top + j;
        if (py < g.vy1 || py > g.vy2)
            continue;
        for (long i = 0; i < img.w; ++i) {
            const long px = left + i;
            if (px < g.vx1 || px > g.vx2)
                continue;
            uint8_t& p = g.fb[static_cast<size_t>(py) * g.w + px];
            const uint8_t v = img.px[static_cast<size_t>(j) * img.w + i];
            // Putting the same image twice with grxor restores what was there; any other mode
            // overwrites.
            p = mode == grxor ? static_cast<uint8_t>((p ^ v) & 15) : v;
            pt.touch(px, py);
        }
    }
}

void grlocate(int row, int col)
{
    auto& g = graph();
    g.row = std::clamp(row, 1, g.rows);
    g.col = std::clamp(col, 1, 80);
}

void grcolor(int fg)
{
    graph().fg = fg & 15;
}

// Each byte is drawn as a glyph, control codes included, so a line feed does not start a new row.
// The viewport does not apply.
void grprint(std::string_view text)
{
    if (!ready())
        return;
    auto& g = graph();
    for (char c : text) {
        // There is no scrolling. After column 80 of the last row the cursor stands one row below
        // the grid, and further text is dropped until grlocate or a clear brings it back.
        if (g.row > g.rows)
            break;
        const auto ch = static_cast<uint8_t>(c);
        drawcell(g.row, g.col, ch, g.fg);
        auto& cell = g.text[static_cast<size_t>(g.row - 1) * 80 + (g.col - 1)];
        cell = detail::grtextcell{ch, static_cast<uint8_t>(g.fg), 0, true};
        if (++g.col > 80) {
            g.col = 1;
            ++g.row;
        }
    }
}

int grcsrcol()
{
    return graph().col;
}

// Gives the 80 characters of a row counted from 1, trailing cells included, or an empty string for
// a row outside the grid.
std::string grtext(int row)
{
    const auto& g = graph();
    std::string s;
    if (row < 1 || row > g.rows || g.text.size() < static_cast<size_t>(80) * g.rows)
        return s;
    for (int c = 0; c < 80; ++c)
        s += static_cast<char>(g.text[static_cast<size_t>(row - 1) * 80 + c].ch);
    return s;
}

int grpixel(int x, int y)
{
    const auto& g = graph();
    if (x < 0 || y < 0 || x >= g.w || y >= g.h)
        return -1;
    return g.fb[static_cast<size_t>(y) * g.w + x];
}

// Takes effect at the next grscreen or grcombination; a mode already set stays even if it is
// taller.
void grcapacity(int lines)
{
    graph().capacity = lines;
}

}  // namespace plat
