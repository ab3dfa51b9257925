// The graphics screen as coloured symbols: text cells whose pixels are still
// their glyph stay characters, every other cell is a sextant (or quadrant,
// or half block) in its two most frequent colours; only changed cells go.
#include <array>
#include <bit>
#include <cstring>

#include "platform/cp437.h"
#include "platform/graphics_impl.h"
#include "platform/termcolour.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"
#include "platform/termout.h"

namespace plat::detail {

namespace {

// Writes the UTF-8 bytes of `u` at `at`; returns where the next goes.
char* utf8(char* at, char32_t u)
{
    if (u < 0x80) {
        *at++ = static_cast<char>(u);
    } else if (u < 0x800) {
        *at++ = static_cast<char>(0xC0 | (u >> 6));
        *at++ = static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        *at++ = static_cast<char>(0xE0 | (u >> 12));
        *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (u & 0x3F));
    } else {
        *at++ = static_cast<char>(0xF0 | (u >> 18));
        *at++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        *at++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        *at++ = static_cast<char>(0x80 | (u & 0x3F));
    }
    return at;
}

// Writes a number of 0 to 9999 at `at`; returns where the next byte goes.
char* putdecimal(char* at, int n)
{
    char digits[4];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && k < 4);
    while (k > 0)
        *at++ = digits[--k];
    return at;
}

// Eight pixels as one word: a colour in every byte, and each of the 256
// rows of a glyph as the bytes its set bits cover (bit 7 the first pixel).
constexpr bool littleendian = std::endian::native == std::endian::little;
// Blanks of one background from this many on are erased (ECH, then a move
// past them) rather than written: fewer bytes.
constexpr int blankrun = 10;
constexpr uint64_t bytes8 = 0x0101010101010101u;
constexpr std::array<uint64_t, 256> spread = [] {
    std::array<uint64_t, 256> t{};
    for (int bits = 0; bits < 256; ++bits)
        for (int x = 0; x < 8; ++x)
            if (bits & (0x80 >> x))
                t[bits] |= uint64_t{0xFF} << (littleendian ? 8 * x : 56 - 8 * x);
    return t;
}();

// The word of a cell's eight pixels on its row y.
inline uint64_t cellword(const uint8_t* cellrow, size_t w, int y)
{
    uint64_t v;
    std::memcpy(&v, cellrow + static_cast<size_t>(y) * w, 8);
    return v;
}

// A cell of h rows of eight pixels that are not all one colour: its
// background (the most frequent colour, the first of equals), foreground
// (the most frequent of the others, -1 for none) and the sub-blocks, two
// across and `parts` down, that hold any pixel not the background.
int subblocks(const uint8_t* cellrow, size_t w, int h, int parts, int& fg, int& bg)
{
    fg = -1;
    bg = 0;
    if (h <= 0)
        return 0;  // no pixels: colour 0 with nothing on it
    // The pixels of each colour, and the colours in the left and the right
    // half of each sub-block row. A row of one colour is eight at once, and
    // rows like the one above them are counted with it.
    int count[16] = {};
    unsigned left[3] = {}, right[3] = {};
    uint64_t bits = 0;  // every bit set in any pixel
    auto add = [&](uint64_t v, int rows) {
        if (v == bytes8 * (v & 0xFF)) {
            count[v & 15] += 8 * rows;
            return;
        }
        uint8_t px[8];
        std::memcpy(px, &v, 8);
        for (int x = 0; x < 8; ++x)
            count[px[x] & 15] += rows;
    };
    for (int j = 0, y = 0; j < parts; ++j) {
        uint64_t last = 0;
        int same = 0;  // rows like `last`, not yet counted
        for (const int end = h * (j + 1) / parts; y < end; ++y) {
            const uint64_t v = cellword(cellrow, w, y);
            if (same > 0 && v == last) {
                ++same;
                continue;
            }
            if (same > 0)
                add(last, same);
            last = v;
            same = 1;
            bits |= v;
            if (v == bytes8 * (v & 0xFF)) {
                left[j] |= 1u << (v & 15);
                right[j] |= 1u << (v & 15);
                continue;
            }
            uint8_t px[8];
            std::memcpy(px, &v, 8);
            for (int x = 0; x < 4; ++x)
                left[j] |= 1u << (px[x] & 15);
            for (int x = 4; x < 8; ++x)
                right[j] |= 1u << (px[x] & 15);
        }
        if (same > 0)
            add(last, same);
    }
    // The first of the most frequent, then the first of the most frequent
    // of the others, of the colours there are.
    bg = -1;
    for (unsigned m = left[0] | right[0] | left[1] | right[1] | left[2] | right[2]; m != 0; m &= m - 1) {
        const int i = std::countr_zero(m);
        if (bg < 0 || count[i] > count[bg]) {
            fg = bg;
            bg = i;
        } else if (fg < 0 || count[i] > count[fg]) {
            fg = i;
        }
    }
    if (fg < 0)
        return 0;
    // A sub-block shows the foreground where it holds a colour other than
    // the background.
    int mask = 0;
    if ((bits & bytes8 * 0xF0) == 0) {
        const unsigned others = ~(1u << bg);
        for (int j = 0; j < parts; ++j)
            mask |= ((left[j] & others) != 0) << (j * 2) | ((right[j] & others) != 0) << (j * 2 + 1);
        return mask;
    }
    // Bytes beyond the 16 colours are unlike the background even where
    // their low four bits are not: each half row of four pixels at once.
    const uint32_t bgs = 0x01010101u * static_cast<uint32_t>(bg);
    for (int j = 0, y = 0; j < parts; ++j) {
        int blocks = 0;
        for (const int end = h * (j + 1) / parts; y < end; ++y) {
            uint32_t lefthalf, righthalf;
            std::memcpy(&lefthalf, cellrow + static_cast<size_t>(y) * w, 4);
            std::memcpy(&righthalf, cellrow + static_cast<size_t>(y) * w + 4, 4);
            blocks |= (lefthalf != bgs) | (righthalf != bgs) << 1;
        }
        mask |= blocks << (j * 2);
    }
    return mask;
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
    // What the loop reads on every cell, kept at hand (each byte written
    // could otherwise be taken to change it).
    const std::array<long, 16> sgr = sgrof;
    const size_t w = static_cast<size_t>(g.w);
    const bool sixths = sextants, halfblocks = halves;
    const int width = cols;
    symcell* const shows = onterm.data();
    int atrow = currow, atcol = curcol;
    // What each changed cell of a row is to show; then what differs from
    // what the terminal shows, written into `bytes` and added to `out` once.
    char bytes[80 * 64];  // a cell's move, colours and character fit in 64
    std::string sgrtext;
    for (int t = 0; t < T; ++t) {
        const rowspan& span = map[t];
        const int h = span.y1 - span.y0;
        const uint8_t* const dirtyrow = &dirty[static_cast<size_t>(t) * 80];
        int c0 = 0, c1 = 79;
        while (c0 < 80 && !dirtyrow[c0])
            ++c0;
        if (c0 == 80)
            continue;
        while (!dirtyrow[c1])
            --c1;
        // Most cells are one colour throughout. Each cell's eight pixels of
        // every row against those of its first row, the whole row of cells
        // at a time: what differs in a cell leaves bits in its word. A row
        // like the one above it (most are) adds nothing.
        const uint8_t* const top = g.fb.data() + static_cast<size_t>(span.y0) * w;
        uint64_t differ[80] = {};
        for (int y = 1; y < h; ++y) {
            const uint8_t* const line = top + static_cast<size_t>(y) * w;
            if (std::memcmp(line + c0 * 8, line - w + c0 * 8, static_cast<size_t>(c1 - c0 + 1) * 8) == 0)
                continue;
            for (int c = c0; c <= c1; ++c) {
                uint64_t a, b;
                std::memcpy(&a, line + c * 8, 8);
                std::memcpy(&b, top + c * 8, 8);
                differ[c] |= a ^ b;
            }
        }
        const grtextcell* const text =
            span.textrow >= 0 ? &g.text[static_cast<size_t>(span.textrow) * 80] : nullptr;
        bool printed = false;
        for (int c = c0; text && c <= c1; ++c)
            printed = printed || text[c].printed;
        // What cell c of the row is to show.
        auto wanted = [&](int c) {
            const uint8_t* const cellrow = top + c * 8;
            // A text cell whose pixels are still its glyph is that character.
            if (printed) {
                const grtextcell& tc = text[c];
                if (tc.printed) {
                    // Without glyphs (no font package) a printed cell is only
                    // its background, and still shows as its character.
                    const uint8_t* gl = glyph(g.glyphh, tc.ch);
                    const uint64_t fgs = bytes8 * tc.fg, bgs = bytes8 * tc.bg;
                    bool astext = true;
                    for (int y = 0; y < h && astext; ++y) {
                        const uint64_t ink = gl ? spread[gl[y]] : 0;
                        astext = cellword(cellrow, w, y) == ((fgs & ink) | (bgs & ~ink));
                    }
                    if (astext) {
                        const char32_t u = cp437unicode(tc.ch);
                        // A blank shows only its background.
                        return u == 0 || u == U' ' ? symcell{U' ', 0, sgr[tc.bg]}
                                                   : symcell{u, sgr[tc.fg], sgr[tc.bg]};
                    }
                }
            }
            // Most cells are one colour throughout, their background with
            // nothing else to show.
            if (h > 0 && differ[c] == 0) {
                const uint64_t first = cellword(cellrow, w, 0);
                if (first == bytes8 * (first & 0xFF))
                    return symcell{U' ', 0, sgr[first & 15]};
            }
            int fg, bg;
            const int mask = subblocks(cellrow, w, h, sixths ? 3 : 2, fg, bg);
            const char32_t u = mask == 0    ? U' '
                               : sixths     ? sextant(mask)
                               : halfblocks ? halfblock(mask)
                                            : quadrant(mask);
            return symcell{u, u == U' ' ? 0 : fg >= 0 ? sgr[fg] : sgr[bg], sgr[bg]};
        };
        symcell* const haverow = shows + static_cast<size_t>(t) * 80;
        symcell wants[80];
        for (int c = c0; c <= c1; ++c)
            if (dirtyrow[c])
                wants[c] = wanted(c);
        long setfg = sgrfg, setbg = sgrbg;
        char* at = bytes;
        for (int c = c0; c <= c1; ++c) {
            if (!dirtyrow[c])
                continue;
            const symcell want = wants[c];
            // A run of blanks of one background (most of a picture) is
            // erased with ECH rather than written, where that is shorter.
            int run = 1;
            if (want.ch == U' ') {
                bool changes = !(haverow[c] == want);
                while (c + run <= c1 && dirtyrow[c + run] && wants[c + run] == want) {
                    changes = changes || !(haverow[c + run] == want);
                    ++run;
                }
                if (!changes) {
                    c += run - 1;
                    continue;
                }
                if (run < blankrun)
                    run = 1;
            }
            if (run == 1 && haverow[c] == want)
                continue;
            if (atrow != t || atcol != c) {
                *at++ = '\x1b';
                *at++ = '[';
                if (atrow == t && atcol >= 0 && atcol < c) {
                    // CUF along the row.
                    at = putdecimal(at, c - atcol);
                    *at++ = 'C';
                } else {
                    // CUP to the 0-based row and column.
                    at = putdecimal(at, t + 1);
                    *at++ = ';';
                    at = putdecimal(at, c + 1);
                    *at++ = 'H';
                }
            }
            if (want.bg != setbg || (want.ch != U' ' && want.fg != setfg)) {
                sgrtext.clear();
                colour(want.fg, want.bg, want.ch == U' ', sgrtext);
                std::memcpy(at, sgrtext.data(), sgrtext.size());
                at += sgrtext.size();
                setfg = sgrfg;
                setbg = sgrbg;
            }
            atrow = t;
            if (run > 1) {
                // ECH leaves the cursor where it was.
                *at++ = '\x1b';
                *at++ = '[';
                at = putdecimal(at, run);
                *at++ = 'X';
                for (int k = 0; k < run; ++k)
                    haverow[c + k] = want;
                atcol = c;
                c += run - 1;
                continue;
            }
            at = utf8(at, want.ch);
            haverow[c] = want;
            atcol = c + 1;
            if (atcol >= width)
                atrow = atcol = -1;  // the cursor waits at the margin
        }
        out.append(bytes, static_cast<size_t>(at - bytes));
    }
    currow = atrow;
    curcol = atcol;
}

}  // namespace plat::detail
