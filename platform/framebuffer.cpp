// The graphics screen in memory: modes and text grids, the palette, the
// changed rectangles, viewport and world window, single pixels, and text
// rows drawn on the picture. Every verb marks the rectangle it changed; the
// front ends read the pixels and the marks when they present, nothing here
// knows of them.
#include <algorithm>

#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"

namespace plat {

namespace {
// Declared ahead because grtextmirror below calls it before its definition. The default for bg
// stands here alone; the definition must not repeat it.
void drawcell(int row, int col, uint8_t ch, int fg, int bg = 0);
}

namespace detail {

graphstate& graph()
{
    static graphstate g;
    return g;
}

// Corners are inclusive and may lie off the screen. They are clipped first, so a mark wholly
// outside it is dropped; in text mode w and h are 0 and nothing is ever recorded.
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
        // Only the newest rectangle is tried, which suits output that moves along. After a mark of
        // columns 0 to 7, one of 8 to 15 in the same rows passes since 8 <= 7 + 1, and the two
        // become 0 to 15.
        if (x0 <= last.x1 + 1 && x1 >= last.x0 - 1 && y0 <= last.y1 + 1 && y1 >= last.y0 - 1) {
            last = grrect{std::min(x0, last.x0), std::min(y0, last.y0), std::max(x1, last.x1),
                          std::max(y1, last.y1)};
            return;
        }
    }
    g.changed.push_back(grrect{x0, y0, x1, y1});
    // The 33rd rectangle folds the whole list into one bounding box.
    if (g.changed.size() > 32) {
        grrect all = g.changed.front();
        for (const auto& r : g.changed)
            all = grrect{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                         std::max(all.y1, r.y1)};
        g.changed.assign(1, all);
    }
}

// Hands the marks over and leaves the list empty in one swap, so each mark is given out once.
std::vector<grrect> grtakechanged()
{
    std::vector<grrect> out;
    out.swap(graph().changed);
    return out;
}

void grrgb(int index, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const long v = graph().pal[index & 15];
    // Widens 6 bits to 8 with rounding: 63 gives 255, and 42 gives (42 * 255 + 31) / 63 = 170.
    auto scale = [](long c) { return static_cast<uint8_t>(((c & 63) * 255 + 31) / 63); };
    r = scale(v);
    g = scale(v >> 8);
    b = scale(v >> 16);
}

// Takes a 0-based text position and leaves the graphics cursor alone. On a 25-row grid, pos 2000
// becomes row 26 and is dropped.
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

// Page 0 stands for the live picture and its text; other numbers are saved copies. The page
// numbers are not checked here, so the caller must keep them in range.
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
    // Both sizes must match. grscreen empties the saved pages, while grwidth keeps them: there the
    // pixel count stays the same and only the text size, 80 * 30 against 80 * 60 cells, tells the
    // grids apart.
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

int frontgrlines()
{
    // A capacity of 0 or more, set by grcapacity, overrides what the running front end reports.
    const int cap = graph().capacity;
    return cap >= 0 ? cap : current().grlines();
}

}  // namespace detail

using namespace detail;

namespace {

// The PC's default colours in 6-bit intensities (red, green, blue).
constexpr uint8_t defaultpal[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                       {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                       {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                       {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// Packs red into the lowest byte, then green, then blue, the layout grrgb takes apart.
long rgb6(int r, int g, int b)
{
    return r + 256L * g + 65536L * b;
}

// Sizes the grid from g.rows, so callers set that first. The pixels are not touched.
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
    const int x0 = (col - 1) * 8, y0 = (row - 1) * g.glyphh;
    // Without fonts there is no glyph, and the cell is filled with bg alone. Row and col are
    // 1-based and must lie in the grid, since nothing below checks them.
    const uint8_t* rows = detail::glyph(g.glyphh, ch);
    for (int y = 0; y < g.glyphh; ++y) {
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
    // Both refusals come before any state changes, so a failed call leaves the current mode
    // intact. Text mode has h = 0 and passes even with a capacity of 0.
    if (h > detail::frontgrlines())
        return 5;
    g.mode = mode;
    g.w = w;
    g.h = h;
    // Room for the largest mode at once: a change of mode then reuses the
    // memory instead of mapping it anew. Only what a mode used is cleared:
    // memory no mode has used is zero still, and is touched only when
    // something is drawn there.
    if (w > 0 && g.fb.capacity() < size_t{640} * 480) {
        g.fb = pixelbuffer();
        g.fbused = 0;
        g.fb.reserve(size_t{640} * 480);
    }
    const size_t n = static_cast<size_t>(w) * h;
    g.fbused = std::max(g.fbused, g.fb.size());
    g.fb.resize(n);
    // Clears up to the old high-water mark, so fbused may be raised only afterwards. Going from
    // 640 x 350 to 640 x 480 clears 224,000 of the 307,200 pixels, as the rest was never used.
    std::fill_n(g.fb.data(), std::min(n, g.fbused), uint8_t{0});
    g.fbused = std::max(g.fbused, n);
    g.rows = rows;
    g.glyphh = mode == grtextmode ? 16 : h / rows;
    g.vx1 = 0, g.vy1 = 0, g.vx2 = w - 1, g.vy2 = h - 1;
    g.windowed = false;
    g.lastx = w / 2, g.lasty = h / 2;
    g.fg = 15;
    g.drawcolor = 15, g.drawscale = 4;
    g.changed.clear();
    // Pages saved in the former mode must not come back: emptied, they fail the size test in
    // grpagecopy.
    for (auto& p : g.fbpages)
        p.clear();
    for (auto& p : g.textpages)
        p.clear();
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

// Asking for the grid already in use succeeds without clearing anything. In text mode every
// request returns 5.
int grwidth(int rows)
{
    auto& g = graph();
    const bool ok =
        (g.mode == grvga && (rows == 30 || rows == 60)) || (g.mode == grega && (rows == 25 || rows == 43));
    if (!ok)
        return 5;
    if (rows == g.rows)
        return 0;
    g.rows = rows;
    g.glyphh = rows >= 43 ? 8 : g.h / rows;
    // The old PC cleared the screen when the text grid changed.
    std::fill(g.fb.begin(), g.fb.end(), 0);
    cleartext();
    // The cleared picture is announced by the epoch alone; no rectangle is marked.
    ++g.epoch;
    return 0;
}

int grrows()
{
    return graph().rows;
}

void grpalette(int index, long rgb)
{
    if (index < 0 || index > 15)
        return;
    auto& g = graph();
    // Keeps six bits of each component. The epoch rises only if the stored colour really differs.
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

// Clears the whole screen, whatever the viewport, and sends the text cursor home.
void grcls()
{
    auto& g = graph();
    if (!graphicson())
        return;
    std::fill(g.fb.begin(), g.fb.end(), 0);
    cleartext();
    grmark(0, 0, g.w - 1, g.h - 1);
}

// Takes pixel corners in either order, both inclusive. A fill or border outside 0 to 15, such as
// -1, draws nothing.
void grview(int x1, int y1, int x2, int y2, int fill, int border)
{
    auto& g = graph();
    if (!graphicson())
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
        // The border runs one pixel outside the viewport, so at a screen edge that side falls off
        // and is skipped here.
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

// Only stores the world coordinates; what is already drawn stays. grscreen switches the window off
// again.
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
    if (!graphicson())
        return;
    painter pt;
    const double px = physxd(x), py = physyd(y);
    pt.set(iround(px), iround(py), color);
    // The last point is kept in pixels but unrounded.
    graph().lastx = px;
    graph().lasty = py;
}

// Reads through the world window and gives -1 outside the viewport, unlike grpixel, which takes
// raw pixels of the full screen.
int grpoint(double x, double y)
{
    if (!graphicson())
        return -1;
    const long px = iround(physxd(x)), py = iround(physyd(y));
    if (!inview(px, py))
        return -1;
    return graph().fb[static_cast<size_t>(py) * graph().w + px];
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

void grprint(std::string_view text)
{
    if (!graphicson())
        return;
    auto& g = graph();
    for (char c : text) {
        // Nothing scrolls: once the last row is full, g.row is g.rows + 1 and further text is
        // dropped until the cursor is moved. Control characters are drawn as glyphs, a line feed
        // included.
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

// Gives exactly 80 characters, or an empty string for a row outside the grid.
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

// A negative value leaves the choice to the front end again. The current mode stays; the limit
// counts at the next grscreen.
void grcapacity(int lines)
{
    graph().capacity = lines;
}

}  // namespace plat
