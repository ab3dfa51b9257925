// The graphics screen as coloured symbols: text cells whose pixels are still
// their glyph stay characters, every other cell is a sextant (or quadrant,
// or half block) in its two most frequent colours; only changed cells go.
#include <array>
#include <cstring>

#include "platform/cp437.h"
#include "platform/graphics_impl.h"
#include "platform/termcolour.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"
#include "platform/termout.h"

namespace plat::detail {

namespace {

void utf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// Pixel rows of the graphics screen each terminal row shows. With room for
// every text row, row t shows text row t. A terminal with fewer rows keeps
// the first three and the last two text rows exact (menu bar, scale lines,
// marker values, drift and prompt) and squeezes the rows between them.
struct rowspan {
    int y0, y1;   // pixel rows [y0, y1)
    int textrow;  // the text row shown exactly (0-based), or -1 when squeezed
};

std::vector<rowspan> rowmap(int termrows)
{
    const auto& g = graph();
    std::vector<rowspan> m;
    const int R = g.rows, h = g.glyphh;
    if (termrows >= R) {
        for (int t = 0; t < R; ++t)
            m.push_back({t * h, (t + 1) * h, t});
        return m;
    }
    if (termrows < 6)
        return m;
    for (int t = 0; t < 3; ++t)
        m.push_back({t * h, (t + 1) * h, t});
    const int a = 3 * h, b = (R - 2) * h, n = termrows - 5;
    for (int k = 0; k < n; ++k)
        m.push_back({a + (b - a) * k / n, a + (b - a) * (k + 1) / n, -1});
    for (int t = R - 2; t < R; ++t)
        m.push_back({t * h, (t + 1) * h, t});
    return m;
}

}  // namespace

char32_t sextant(int mask)
{
    mask &= 63;
    if (mask == 0)
        return U' ';
    if (mask == 21)
        return 0x258C;  // the left half
    if (mask == 42)
        return 0x2590;  // the right half
    if (mask == 63)
        return 0x2588;
    return 0x1FB00 + mask - 1 - (mask > 21) - (mask > 42);
}

char32_t quadrant(int mask)
{
    static constexpr char32_t q[16] = {U' ',   0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                       0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
    return q[mask & 15];
}

char32_t halfblock(int mask)
{
    mask &= 15;
    const int top = (mask & 1) + (mask >> 1 & 1), bottom = (mask >> 2 & 1) + (mask >> 3 & 1);
    const int left = (mask & 1) + (mask >> 2 & 1), right = (mask >> 1 & 1) + (mask >> 3 & 1);
    if (mask == 0)
        return U' ';
    if (top + bottom >= 3 || mask == 9 || mask == 6)
        return 0x2588;  // three quarters, or a diagonal pair
    if (top == 2)
        return 0x2580;
    if (bottom == 2)
        return 0x2584;
    if (left == 2)
        return 0x258C;
    if (right == 2)
        return 0x2590;
    return top ? 0x2580 : 0x2584;  // one quarter: its half row
}
void termgfx::mapcolours()
{
    const std::array<uint32_t, 16> pal = palettergb();
    if (sgrdepth == depth() && pal == sgrpal)
        return;
    if (sgrdepth >= 0 && sgrdepth != depth())
        sgrfg = sgrbg = -1;  // the numbers set mean other colours at another depth
    sgrpal = pal;
    sgrdepth = depth();
    for (int i = 0; i < 16; ++i)
        sgrof[i] = sgrcolour(pal[i], depth());
}

void termgfx::colour(long fg, long bg, bool blank, std::string& out)
{
    const bool needfg = !blank && fg != sgrfg;
    const bool needbg = bg != sgrbg;
    if (!needfg && !needbg)
        return;
    out += "\x1b[";
    if (needfg)
        sgrparams(fg, depth(), false, out);
    if (needfg && needbg)
        out += ';';
    if (needbg)
        sgrparams(bg, depth(), true, out);
    out += 'm';
    if (needfg)
        sgrfg = fg;
    sgrbg = bg;
}

void termgfx::rendersymbols(std::string& out, bool fresh, bool all)
{
    const auto& g = graph();
    if (cols < 80 || rows < 6) {
        if (fresh) {
            cursorto(out, 0, 0);
            out += toosmalltext(cols, rows);
        }
        return;
    }
    const std::vector<rowspan> map = rowmap(rows);
    const int T = static_cast<int>(map.size());
    if (fresh || onterm.size() != static_cast<size_t>(T) * 80)
        onterm.assign(static_cast<size_t>(T) * 80, symcell{});
    // The cells each changed rectangle touches.
    std::vector<uint8_t> dirty(static_cast<size_t>(T) * 80, all ? 1 : 0);
    if (!all)
        for (const grrect& r : g.changed)
            for (int t = 0; t < T; ++t)
                if (map[t].y1 > r.y0 && map[t].y0 <= r.y1)
                    for (int c = r.x0 / 8; c <= r.x1 / 8 && c < 80; ++c)
                        dirty[static_cast<size_t>(t) * 80 + c] = 1;
    mapcolours();
    const std::array<long, 16>& sgr = sgrof;
    for (int t = 0; t < T; ++t) {
        const rowspan& span = map[t];
        const int h = span.y1 - span.y0;
        for (int c = 0; c < 80; ++c) {
            if (!dirty[static_cast<size_t>(t) * 80 + c])
                continue;
            const int x0 = c * 8;
            auto px = [&](int x, int y) { return g.fb[static_cast<size_t>(span.y0 + y) * g.w + x0 + x]; };
            symcell want;
            // A text cell whose pixels are still its glyph is that character.
            bool astext = false;
            if (span.textrow >= 0) {
                const grtextcell& tc = g.text[static_cast<size_t>(span.textrow) * 80 + c];
                const uint8_t* gl = tc.printed ? glyph(g.glyphh, tc.ch) : nullptr;
                if (tc.printed) {
                    // Without glyphs (no font package) a printed cell is only
                    // its background, and still shows as its character.
                    astext = true;
                    for (int y = 0; y < h && astext; ++y)
                        for (int x = 0; x < 8 && astext; ++x)
                            astext = px(x, y) == ((gl && (gl[y] & (0x80 >> x))) ? tc.fg : tc.bg);
                }
                if (astext) {
                    const char32_t u = cp437unicode(tc.ch);
                    want = symcell{u == 0 ? U' ' : u, sgr[tc.fg], sgr[tc.bg]};
                }
            }
            if (!astext) {
                // The most frequent colour is the background; every sub-block
                // holding any other colour shows the most frequent of those.
                // Most cells are one colour throughout: eight pixels a word
                // tell so, and that colour is their background with nothing
                // else to show.
                const uint8_t* const cellrow = g.fb.data() + static_cast<size_t>(span.y0) * g.w + x0;
                uint64_t first = 0;
                if (h > 0)
                    std::memcpy(&first, cellrow, 8);
                bool uniform = h > 0 && first == 0x0101010101010101u * (first & 0xFF);
                for (int y = 1; y < h && uniform; ++y) {
                    uint64_t v;
                    std::memcpy(&v, cellrow + static_cast<size_t>(y) * g.w, 8);
                    uniform = v == first;
                }
                int bg = static_cast<int>(first & 15), fg = -1;
                if (!uniform) {
                    int count[16] = {};
                    for (int y = 0; y < h; ++y) {
                        uint64_t v;
                        std::memcpy(&v, cellrow + static_cast<size_t>(y) * g.w, 8);
                        if (v == 0x0101010101010101u * (v & 0xFF))
                            count[v & 15] += 8;
                        else
                            for (int x = 0; x < 8; ++x)
                                ++count[px(x, y) & 15];
                    }
                    bg = 0;
                    for (int i = 1; i < 16; ++i)
                        if (count[i] > count[bg])
                            bg = i;
                    for (int i = 0; i < 16; ++i)
                        if (i != bg && count[i] > 0 && (fg < 0 || count[i] > count[fg]))
                            fg = i;
                }
                int mask = 0;
                const int parts = sextants ? 3 : 2;
                // Each half row of four pixels at once: any of them not the
                // background sets its sub-block.
                const uint32_t bgs = 0x01010101u * static_cast<uint32_t>(bg);
                if (fg >= 0)
                    for (int j = 0; j < parts; ++j)
                        for (int y = h * j / parts; y < h * (j + 1) / parts; ++y) {
                            uint32_t lefthalf, righthalf;
                            std::memcpy(&lefthalf, cellrow + static_cast<size_t>(y) * g.w, 4);
                            std::memcpy(&righthalf, cellrow + static_cast<size_t>(y) * g.w + 4, 4);
                            if (lefthalf != bgs)
                                mask |= 1 << (j * 2);
                            if (righthalf != bgs)
                                mask |= 2 << (j * 2);
                        }
                const char32_t u = sextants ? sextant(mask) : halves ? halfblock(mask) : quadrant(mask);
                want = symcell{u, fg >= 0 ? sgr[fg] : sgr[bg], sgr[bg]};
            }
            symcell& have = onterm[static_cast<size_t>(t) * 80 + c];
            if (want.ch == U' ')
                want.fg = 0;  // a blank shows only its background
            if (have == want)
                continue;
            if (currow != t || curcol != c)
                cursorto(out, t, c);
            colour(want.fg, want.bg, want.ch == U' ', out);
            utf8(out, want.ch);
            have = want;
            currow = t;
            curcol = c + 1;
            if (curcol >= cols)
                currow = curcol = -1;  // the cursor waits at the margin
        }
    }
}

}  // namespace plat::detail
