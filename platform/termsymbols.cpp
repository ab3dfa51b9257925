// The graphics screen as coloured symbols: text cells whose pixels are still
// their glyph stay characters, every other cell is a sextant (or quadrant,
// or half block) in its two most frequent colours; only changed cells go.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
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
inline char* utf8(char* at, char32_t u)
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
// A row written left to right with this many colour changes or more is
// written one colour after the other too, and the shorter goes: with fewer,
// a row of the logo or a graph is rarely shorter so, and not worth the work
// of writing it twice.
constexpr int passesfrom = 5;
// Cells along a line looked at all at once from this many on: fewer are
// looked at one by one.
constexpr int alikerun = 4;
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

// The cells after the first of `cellrow`, up to `most` of them, each of
// the same pixels as the one on its left, counted. Along a line so are most
// often the cells whose rows changed alike (`differ`) and begin alike: where
// they are a few, the pixel rows of them all against themselves a cell
// along, up to the first cell unlike the one on its left.
int alikealong(const uint8_t* cellrow, size_t w, int h, const uint64_t* differ, int most)
{
    int n = 0;
    while (n < most && differ[n + 1] == differ[0] &&
           cellword(cellrow + n * 8 + 8, w, 0) == cellword(cellrow + n * 8, w, 0))
        ++n;
    if (n < alikerun)
        return 0;
    for (int y = 1; y < h && n > 0; ++y) {
        const uint8_t* const line = cellrow + 8 + y * w;
        if (std::memcmp(line, line - 8, static_cast<size_t>(n) * 8) == 0)
            continue;
        int k = 0;
        while (cellword(line + k * 8, w, 0) == cellword(line + k * 8 - 8, w, 0))
            ++k;
        n = k;
    }
    return n;
}

// As subblocks for a cell of fewer than 32 rows whose pixels are two of the
// 16 colours (a line on its ground, most cells that are not one colour);
// -1 for any other. Its rows change (`changed`, each row against the one
// above, OR-ed) by the two colours' difference alone and its first row is
// of them, or it has other colours. Each row's pixels unlike each colour
// are the top bits of its eight bytes, counted by the byte; a row like the
// one above it is counted as that one.
int twocolours(const uint8_t* cellrow, size_t w, int h, int parts, uint64_t changed, int& fg, int& bg)
{
    if (h >= 32)
        return -1;
    constexpr uint64_t low7 = bytes8 * 0x7F, tops = bytes8 * 0x80;
    auto unlike = [](uint64_t x) { return (((x & low7) + low7) | x) & tops; };
    auto firstbyte = [](uint64_t x) { return bytes8 * ((x >> (std::countr_zero(x) & ~7)) & 0xFF); };
    const uint64_t first = cellword(cellrow, w, 0), a = bytes8 * (first & 0xFF);
    const uint64_t d = changed != 0 ? firstbyte(changed) : (first ^ a) != 0 ? firstbyte(first ^ a) : 0;
    if (d == 0 || (unlike(changed) & unlike(changed ^ d)) != 0 ||
        (unlike(first ^ a) & unlike(first ^ a ^ d)) != 0)
        return -1;
    const uint64_t b = a ^ d;
    uint64_t counted = 0, beyond = 0;     // pixels unlike a, by the byte
    uint64_t nota[3] = {}, notb[3] = {};  // pixels unlike a and unlike b in each sub-block row
    for (int j = 0, y = 0; j < parts; ++j) {
        uint64_t last = 0, lastcount = 0, na = 0, nb = 0;
        for (const int from = y, end = h * (j + 1) / parts; y < end; ++y) {
            const uint64_t v = cellword(cellrow, w, y);
            if (y > from && v == last) {
                counted += lastcount;
                continue;
            }
            last = v;
            const uint64_t ua = unlike(v ^ a), ub = unlike(v ^ b);
            if ((ua & ub) != 0)
                return -1;  // a third colour
            beyond |= v;
            lastcount = ua >> 7;
            counted += lastcount;
            na |= ua;
            nb |= ub;
        }
        nota[j] = na;
        notb[j] = nb;
    }
    if ((beyond & bytes8 * 0xF0) != 0)
        return -1;
    // The more frequent is the background, the first of equals.
    const int others = static_cast<int>((counted * bytes8) >> 56), firsts = 8 * h - others;
    const int ca = static_cast<int>(a & 15), cb = static_cast<int>(b & 15);
    const bool onfirst = firsts > others || (firsts == others && ca < cb);
    bg = onfirst ? ca : cb;
    fg = onfirst ? cb : ca;
    const uint64_t* const on = onfirst ? nota : notb;
    constexpr uint64_t lefthalf = littleendian ? 0xFFFFFFFFu : ~uint64_t{0xFFFFFFFFu};
    int mask = 0;
    for (int j = 0; j < parts; ++j)
        mask |= ((on[j] & lefthalf) != 0) << (j * 2) | ((on[j] & ~lefthalf) != 0) << (j * 2 + 1);
    return mask;
}

// A cell of h rows of eight pixels that are not all one colour: its
// background (the most frequent colour, the first of equals), foreground
// (the most frequent of the others, -1 for none) and the sub-blocks, two
// across and `parts` down, that hold any pixel not the background.
int subblocks(const uint8_t* cellrow, size_t w, int h, int parts, uint64_t changed, int& fg, int& bg)
{
    fg = -1;
    bg = 0;
    if (h <= 0)
        return 0;  // no pixels: colour 0 with nothing on it
    if (const int mask = twocolours(cellrow, w, h, parts, changed, fg, bg); mask >= 0)
        return mask;
    fg = -1;
    bg = 0;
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

// Text grids have at most 60 rows, and so have the terminal rows shown.
constexpr int maxspans = 64;
struct rowmapping {
    std::array<rowspan, maxspans> span;
    int count = 0;
    void add(rowspan r) { span[static_cast<size_t>(count++)] = r; }
};

rowmapping rowmap(int termrows)
{
    const auto& g = graph();
    rowmapping m;
    const int R = std::min(g.rows, maxspans), h = g.glyphh;
    if (termrows >= R) {
        for (int t = 0; t < R; ++t)
            m.add({t * h, (t + 1) * h, t});
        return m;
    }
    if (termrows < 6)
        return m;
    for (int t = 0; t < 3; ++t)
        m.add({t * h, (t + 1) * h, t});
    const int a = 3 * h, b = (R - 2) * h, n = termrows - 5;
    for (int k = 0; k < n; ++k)
        m.add({a + (b - a) * k / n, a + (b - a) * (k + 1) / n, -1});
    for (int t = R - 2; t < R; ++t)
        m.add({t * h, (t + 1) * h, t});
    return m;
}

constexpr char32_t sextantchar(int mask)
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

constexpr char32_t quadrantchar(int mask)
{
    constexpr char32_t q[16] = {U' ',   0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
    return q[mask & 15];
}

constexpr char32_t halfblockchar(int mask)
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

// A cell in its word (termgfx::onterm): the character in 16 bits, the
// sextants moved from U+1FB00 to U+E000 (a private use range that no
// character of code page 437 maps to); the numbers of the foreground and
// the background.
constexpr uint32_t charword(char32_t u)
{
    return u >= 0x1FB00 ? u - 0x1FB00 + 0xE000 : u;
}
constexpr char32_t charof(uint32_t cell)
{
    const char32_t u = cell & 0xFFFF;
    return u >= 0xE000 && u < 0xE040 ? u - 0xE000 + 0x1FB00 : u;
}
constexpr uint32_t fgword(int number)
{
    return static_cast<uint32_t>(number) << 16;
}
constexpr uint32_t bgword(int number)
{
    return static_cast<uint32_t>(number) << 24;
}
constexpr int fgof(uint32_t cell)
{
    return static_cast<int>(cell >> 16 & 0xFF);
}
constexpr int bgof(uint32_t cell)
{
    return static_cast<int>(cell >> 24);
}
constexpr bool blankcell(uint32_t cell)
{
    return (cell & 0xFFFF) == U' ';
}

// The characters of every mask as the cells keep them.
struct maskchars {
    uint16_t sextant[64], quadrant[16], halfblock[16];
};
constexpr maskchars maskchar = [] {
    maskchars m{};
    for (int i = 0; i < 64; ++i)
        m.sextant[i] = static_cast<uint16_t>(charword(sextantchar(i)));
    for (int i = 0; i < 16; ++i) {
        m.quadrant[i] = static_cast<uint16_t>(charword(quadrantchar(i)));
        m.halfblock[i] = static_cast<uint16_t>(charword(halfblockchar(i)));
    }
    return m;
}();

constexpr int utf8length(char32_t u)
{
    return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
}

// CUF by n, without the 1.
constexpr int cuflength(int n)
{
    return n == 1 ? 3 : 3 + decimaldigits(n);
}

// Cells set to one word, four at a time, two in each store.
inline void fillcells(uint32_t* p, int n, uint32_t v)
{
    const uint64_t two = v | uint64_t{v} << 32;
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        std::memcpy(p + k, &two, 8);
        std::memcpy(p + k + 2, &two, 8);
    }
    for (; k < n; ++k)
        p[k] = v;
}

char* putcuf(char* at, int n)
{
    *at++ = '\x1b';
    *at++ = '[';
    if (n != 1)
        at = putdecimal(at, n);
    *at++ = 'C';
    return at;
}

char* putcup(char* at, int row, int col)
{
    *at++ = '\x1b';
    *at++ = '[';
    if (row != 0 || col != 0) {
        at = putdecimal(at, row + 1);
        if (col != 0) {
            *at++ = ';';
            at = putdecimal(at, col + 1);
        }
    }
    *at++ = 'H';
    return at;
}

}  // namespace

char32_t sextant(int mask)
{
    return sextantchar(mask);
}

char32_t quadrant(int mask)
{
    return quadrantchar(mask);
}

char32_t halfblock(int mask)
{
    return halfblockchar(mask);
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
    sgrindex = {};
    for (int i = 15; i >= 0; --i) {
        sgrof[i] = sgrcolour(pal[i], depth());
        if (sgrof[i] >= 0 && sgrof[i] < 256)
            sgrindex[static_cast<size_t>(sgrof[i])] = static_cast<uint8_t>(i + 1);  // the first of equals
    }
    sgrnumber = {};
    for (int i = 0; i < 16; ++i)
        sgrnumber[i] = static_cast<uint8_t>(colournumber(sgrof[i]));
    sgrtexts = {};  // made as they are first written
}

int termgfx::colourfound(long v) const
{
    for (int n = 1; n < colourcount; ++n)
        if (colours[n] == v)
            return n;
    return 0;
}

int termgfx::colournumber(long v)
{
    if (const int n = colourfound(v))
        return n;
    if (colourcount == static_cast<int>(colours.size())) {
        // Numbers that no cell and none of the 16 holds are free again: the
        // others, fewer, renumbered in their order. (A picture of a palette
        // is drawn whole, so the cells hold those of the few palettes and
        // depths since: the numbers are never all held.)
        std::array<uint8_t, 256> renumber{};
        auto hold = [&](int n) { renumber[static_cast<size_t>(n)] = 1; };
        for (size_t k = 0; k < ontermsize; ++k) {
            hold(fgof(onterm[k]));
            hold(bgof(onterm[k]));
        }
        for (const uint8_t n : sgrnumber)
            hold(n);
        int next = 1;
        for (int n = 1; n < colourcount; ++n)
            if (renumber[static_cast<size_t>(n)]) {
                colours[static_cast<size_t>(next)] = colours[static_cast<size_t>(n)];
                renumber[static_cast<size_t>(n)] = static_cast<uint8_t>(next++);
            }
        renumber[0] = 0;
        for (size_t k = 0; k < ontermsize; ++k) {
            const symcell s = onterm[k];
            onterm[k] = (s & 0xFFFF) | fgword(renumber[fgof(s)]) | bgword(renumber[bgof(s)]);
        }
        for (uint8_t& n : sgrnumber)
            n = renumber[n];
        colourcount = next;
        if (colourcount == static_cast<int>(colours.size()))
            return 0;
    }
    colours[static_cast<size_t>(colourcount)] = v;
    return colourcount++;
}

char* termgfx::madecolour(char* at, long value, bool back, int i)
{
    std::string text;
    sgrparams(value, depth(), back, text);
    if (i < 16 && text.size() <= sizeof sgrtexts[back][i].text) {
        std::memcpy(sgrtexts[back][i].text, text.data(), text.size());
        sgrtexts[back][i].length = static_cast<uint8_t>(text.size());
    }
    return std::copy(text.begin(), text.end(), at);
}

char* termgfx::putcolour(char* at, long fg, long bg, bool blank)
{
    const bool needfg = !blank && fg != sgrfg;
    const bool needbg = bg != sgrbg;
    if (!needfg && !needbg)
        return at;
    // The parameters of one of the 16 colours as kept, else made now (the
    // clear's black of a palette without it).
    auto put = [&](long value, bool back) {
        int i = value >= 0 && value < 256 ? sgrindex[static_cast<size_t>(value)] - 1 : 0;
        if (i < 0)
            i = 16;
        while (i < 16 && sgrof[i] != value)
            ++i;
        if (i == 16 || sgrtexts[back][i].length == 0)
            at = madecolour(at, value, back, i);
        else
            at = std::copy_n(sgrtexts[back][i].text, sgrtexts[back][i].length, at);
    };
    *at++ = '\x1b';
    *at++ = '[';
    if (needfg)
        put(fg, false);
    if (needfg && needbg)
        *at++ = ';';
    if (needbg)
        put(bg, true);
    *at++ = 'm';
    if (needfg)
        sgrfg = fg;
    sgrbg = bg;
    return at;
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
            out += toosmalltext(cols, rows);  // at home, where the clear left the cursor
            currow = curcol = -1;
        }
        return;
    }
    const rowmapping mapping = rowmap(rows);
    const rowspan* const map = mapping.span.data();
    const int T = mapping.count;
    const size_t cells = static_cast<size_t>(T) * 80;
    // After the clear every cell is a blank in the colour it erased in.
    if (ontermsize != cells) {
        onterm.reset(new symcell[cells]);
        ontermsize = cells;
        if (!fresh)
            std::fill_n(onterm.get(), cells, symcell{0});
    }
    mapcolours();
    if (fresh)
        fillcells(onterm.get(), static_cast<int>(cells), U' ' | bgword(colournumber(clearbg)));
    // Every cell is looked at, or those a changed rectangle touches.
    static constexpr std::array<uint8_t, 80> everycell = [] {
        std::array<uint8_t, 80> a{};
        a.fill(1);
        return a;
    }();
    // What the loop reads on every cell, kept at hand (each byte written
    // could otherwise be taken to change it): the colours as the cells'
    // words hold them, and the numbers of those set.
    symcell fgs[16], bgs[16];
    for (int i = 0; i < 16; ++i) {
        fgs[i] = fgword(sgrnumber[i]);
        bgs[i] = bgword(sgrnumber[i]);
    }
    int setfg = colourfound(sgrfg), setbg = colourfound(sgrbg);
    const size_t w = static_cast<size_t>(g.w);
    const bool sixths = sextants, halfblocks = halves;
    const int width = cols;
    symcell* const shows = onterm.get();
    int atrow = currow, atcol = curcol;
    // What each changed cell of a row is to show; then what differs from
    // what the terminal shows, written into `bytes` and added to `out` once.
    char bytes[80 * 64], bytesbycolour[80 * 64];  // a cell's move, colours and character fit in 64
    // What the cells that took sub-blocks show in this row and in the last
    // row looked at (0 for the others), and where that row's pixels are.
    symcell subs[2][80] = {};
    // What each cell of the row is to show, 0 for a cell left alone; the
    // row it was found for, and whether that row had text.
    symcell wants[80];
    int wantsrow = -1;
    bool wantsprinted = false;
    const symcell* above = subs[0];
    const uint8_t* abovetop = nullptr;
    int aboveh = -1;
    for (int t = 0; t < T; ++t) {
        const rowspan& span = map[t];
        const int h = span.y1 - span.y0;
        // The cells of the row a changed rectangle touches, and the first
        // and the last of them.
        const uint8_t* dirtyrow = everycell.data();
        uint8_t marked[80];
        int c0 = 0, c1 = 79;
        if (!all) {
            c0 = 80;
            c1 = -1;
            for (const grrect& r : g.changed)
                if (!r.empty() && span.y1 > r.y0 && span.y0 <= r.y1 && r.x0 >= 0 && r.x0 / 8 < 80) {
                    const int from = r.x0 / 8, to = std::min(r.x1 / 8, 79);
                    if (c0 > c1)
                        std::memset(marked, 0, sizeof marked);
                    std::memset(marked + from, 1, static_cast<size_t>(to - from + 1));
                    c0 = std::min(c0, from);
                    c1 = std::max(c1, to);
                }
            if (c0 > c1)
                continue;
            dirtyrow = marked;
        }
        const grtextcell* const text =
            span.textrow >= 0 ? &g.text[static_cast<size_t>(span.textrow) * 80] : nullptr;
        // Whether any cell of the text row from c0 to c1 was printed: the
        // cells read two at a time, four pairs at once.
        bool printed = false;
        if (text) {
            static_assert(sizeof(grtextcell) == 4);
            constexpr uint64_t printedbytes =
                (uint64_t{0xFF} << 8 * offsetof(grtextcell, printed)) * 0x100000001u;
            const uint8_t* const cells2 = reinterpret_cast<const uint8_t*>(text);
            auto pair = [&](int k) {
                uint64_t v;
                std::memcpy(&v, cells2 + 8 * k, 8);
                return v;
            };
            uint64_t any = 0;
            int k = c0 / 2;
            for (; k + 4 <= c1 / 2 + 1; k += 4)
                any |= pair(k) | pair(k + 1) | pair(k + 2) | pair(k + 3);
            for (; k <= c1 / 2; ++k)
                any |= pair(k);
            printed = (any & printedbytes) != 0;
        }
        // A row of the whole width, of pixels like those of the row above
        // it, neither with text (a frame's sides), shows what that one shows.
        const uint8_t* const top = g.fb.data() + static_cast<size_t>(span.y0) * w;
        const bool likeabove = all && wantsrow == t - 1 && !printed && !wantsprinted && w == 640 &&
                               map[t - 1].y1 == span.y0 && map[t - 1].y1 - map[t - 1].y0 == h &&
                               std::memcmp(g.fb.data() + static_cast<size_t>(map[t - 1].y0) * w, top,
                                           static_cast<size_t>(h) * w) == 0;
        wantsrow = t;
        wantsprinted = printed;
        symcell* const here = likeabove ? nullptr : above == subs[0] ? subs[1] : subs[0];
        if (!likeabove) {
            // Most cells are one colour throughout. Each cell's eight pixels of
            // every row against those of the row above, the whole row of cells
            // at a time: what differs in a cell leaves bits in its word. A row
            // like the one above it (most are) adds nothing. (Every span has
            // pixels: rowmap squeezes at most 55 rows into 20 x 8 pixel rows.)
            // (Only those of the cells looked at.)
            uint64_t differ[80];
            std::fill(differ + c0, differ + c1 + 1, uint64_t{0});
            // Rows of the whole width lie one after the other: all alike at once.
            const bool alike = c0 == 0 && c1 == 79 && w == 640 &&
                               std::memcmp(top + w, top, static_cast<size_t>(h - 1) * w) == 0;
            // A few cells (a marker line's) are cheaper compared than the call.
            const bool few = c1 - c0 < 4;
            for (int y = 1; y < h && !alike; ++y) {
                const uint8_t* const line = top + static_cast<size_t>(y) * w;
                if (!few &&
                    std::memcmp(line + c0 * 8, line - w + c0 * 8, static_cast<size_t>(c1 - c0 + 1) * 8) == 0)
                    continue;
                for (int c = c0; c <= c1; ++c)
                    differ[c] |= cellword(line + c * 8, w, 0) ^ cellword(line - w + c * 8, w, 0);
            }
            // A cell of one colour: its first row of eight bytes each like the
            // one beside it, and nothing differing below.
            auto onecolour = [&](int c) {
                const uint64_t first = cellword(top + c * 8, w, 0);
                return (differ[c] | (first ^ std::rotr(first, 8))) == 0;
            };
            int lastsub = -1;    // the last cell of the row that took sub-blocks
            int alikeleft = -1;  // cells to this one are alike the one on their left
            std::fill(here, here + 80, symcell{0});
            auto wanted = [&](int c) -> symcell {
                const uint8_t* const cellrow = top + c * 8;
                // A text cell whose pixels are still its glyph is that character.
                if (printed) {
                    const grtextcell& tc = text[c];
                    if (tc.printed) {
                        // Without glyphs (no font package) a printed cell is only
                        // its background, and still shows as its character.
                        const uint8_t* gl = glyph(g.glyphh, tc.ch);
                        const uint64_t fgpx = bytes8 * tc.fg, bgpx = bytes8 * tc.bg;
                        bool astext = true;
                        for (int y = 0; y < h && astext; ++y) {
                            const uint64_t ink = gl ? spread[gl[y]] : 0;
                            astext = cellword(cellrow, w, y) == ((fgpx & ink) | (bgpx & ~ink));
                        }
                        if (astext) {
                            const char32_t u = cp437unicode(tc.ch);
                            // A blank shows only its background.
                            return u == 0 || u == U' ' ? U' ' | bgs[tc.bg & 15]
                                                       : charword(u) | fgs[tc.fg & 15] | bgs[tc.bg & 15];
                        }
                    }
                }
                if (onecolour(c))
                    return U' ' | bgs[*cellrow & 15];
                // A cell of the same pixels as the last of the row that took
                // sub-blocks (a frame's top, a grid line), or as the one above
                // (a frame's side), shows what that one shows.
                auto same = [&](const uint8_t* like) {
                    const uint8_t* a = cellrow;
                    int y = 0;
                    for (; y < h && cellword(a, w, 0) == cellword(like, w, 0); ++y, a += w, like += w) {
                    }
                    return y == h;
                };
                if (c <= alikeleft && wants[c - 1] != 0 && !(printed && text[c - 1].printed))
                    return here[c] = wants[c - 1];
                if (lastsub >= 0 && differ[c] == differ[lastsub] && same(top + lastsub * 8)) {
                    alikeleft = alikealong(cellrow, w, h, differ + c, c1 - c) + c;
                    return here[c] = wants[lastsub];
                }
                if (above[c] != 0 && aboveh == h && same(abovetop + c * 8))
                    return here[c] = above[c];
                int fg, bg;
                const int mask = subblocks(cellrow, w, h, sixths ? 3 : 2, differ[c], fg, bg);
                lastsub = c;
                if (mask == 0)
                    return here[c] = U' ' | bgs[bg];
                const symcell ch = sixths       ? maskchar.sextant[mask]
                                   : halfblocks ? maskchar.halfblock[mask]
                                                : maskchar.quadrant[mask];
                return here[c] = ch | fgs[fg >= 0 ? fg : bg] | bgs[bg];
            };
            // Most cells are one colour throughout, their background with
            // nothing else to show; a printed cell may be a character still.
            auto towant = [&](int c) {
                return onecolour(c) && !(printed && text[c].printed) ? U' ' | bgs[top[c * 8] & 15]
                                                                     : wanted(c);
            };
            if (all)
                for (int c = c0; c <= c1; ++c)
                    wants[c] = towant(c);
            else
                for (int c = c0; c <= c1; ++c)
                    wants[c] = dirtyrow[c] ? towant(c) : 0;
        }
        symcell* const haverow = shows + static_cast<size_t>(t) * 80;
        // The bytes of writing cells [from, to) of the row again as the
        // terminal shows them, in the colours set: `limit` or more when one
        // is not known or not in those colours, or they cost that much.
        auto again = [&](int from, int to, int limit) {
            int n = 0;
            for (int k = from; k < to; ++k) {
                const symcell s = haverow[k];
                if (n >= limit || s == 0 || bgof(s) != setbg || (!blankcell(s) && fgof(s) != setfg))
                    return limit;
                n += utf8length(charof(s));
            }
            return n;
        };
        // The shortest way to cell c of the row, the first of equals: along
        // the row by CUF or by writing again the cells passed over; to the
        // first column by CR and down by LF (never past the picture's last
        // row, so never scrolling), then along; CUP.
        auto moveto = [&](char* at, int c) {
            enum { alongcuf, alongagain, downcuf, downagain, bycup } how = bycup;
            int best = cuplength(t, c) + 1;
            if (atrow == t && atcol >= 0 && atcol < c) {
                best = cuflength(c - atcol);
                how = alongcuf;
                const int n = again(atcol, c, best);
                if (n < best) {
                    best = n;
                    how = alongagain;
                }
            }
            const int down = atrow >= 0 && atrow <= t ? 1 + t - atrow : 0;
            if (down > 0) {
                const int n = down + (c > 0 ? cuflength(c) : 0);
                if (n < best) {
                    best = n;
                    how = downcuf;
                }
                const int m = c > 0 ? down + again(0, c, best - down) : best;
                if (m < best) {
                    best = m;
                    how = downagain;
                }
            }
            if (cuplength(t, c) < best)
                how = bycup;
            int from = atcol;
            switch (how) {
            case alongcuf: return putcuf(at, c - atcol);
            case bycup: return putcup(at, t, c);
            case downcuf:
            case downagain:
                *at++ = '\r';
                for (int k = atrow; k < t; ++k)
                    *at++ = '\n';
                if (c > 0 && how == downcuf)
                    return putcuf(at, c);
                from = 0;
                break;
            case alongagain: break;
            }
            for (int k = from; k < c; ++k)
                at = utf8(at, charof(haverow[k]));
            return at;
        };
        // Writes what differs of the cells `take` picks, left to right,
        // counting the colour changes.
        int colourchanges = 0;
        auto write = [&](char* at, auto take) {
            for (int c = c0; c <= c1; ++c) {
                if (!take(c))
                    continue;
                const symcell want = wants[c];
                // A run of blanks of one background (most of a picture) is
                // erased with ECH rather than written, where that is shorter.
                int run = 1;
                const bool blank = blankcell(want);
                if (blank) {
                    // Shown already as far as they are, then to change.
                    bool changes = haverow[c] != want;
                    int k = c + 1;
                    if (!changes)
                        while (k <= c1 && wants[k] == want && haverow[k] == want)
                            ++k;
                    changes = changes || (k <= c1 && wants[k] == want);
                    while (k <= c1 && wants[k] == want)
                        ++k;
                    run = k - c;
                    if (!changes) {
                        c += run - 1;
                        continue;
                    }
                    if (run < blankrun)
                        run = 1;
                }
                if (run == 1 && haverow[c] == want)
                    continue;
                if (atrow != t || atcol != c)
                    at = moveto(at, c);
                const int fg = fgof(want), bg = bgof(want);
                if (bg != setbg || (!blank && fg != setfg)) {
                    ++colourchanges;
                    at = putcolour(at, colours[static_cast<size_t>(fg)], colours[static_cast<size_t>(bg)],
                                   blank);
                    if (!blank)
                        setfg = fg;
                    setbg = bg;
                }
                atrow = t;
                if (run > 1) {
                    // ECH leaves the cursor where it was.
                    *at++ = '\x1b';
                    *at++ = '[';
                    at = putdecimal(at, run);
                    *at++ = 'X';
                    fillcells(haverow + c, run, want);
                    atcol = c;
                    c += run - 1;
                    continue;
                }
                at = utf8(at, charof(want));
                haverow[c] = want;
                atcol = c + 1 < width ? c + 1 : -1;  // -1: the cursor waits at the margin
            }
            return at;
        };
        // Two orders: left to right (few moves), or one colour after the
        // other (few colour changes, which cost more than moves do) where
        // the first changes colours often; the shorter goes, left to right
        // on equals. Each pass takes the
        // background of the first cell left that is to change and, of the
        // cells on it, the blanks and those to change in the foreground of
        // the first that is no blank.
        // Where the cursor is and the colours set, to go back to.
        struct pen {
            int row, col;
            long fg, bg;
            int fgnumber, bgnumber;
        };
        auto penhere = [&] { return pen{atrow, atcol, sgrfg, sgrbg, setfg, setbg}; };
        auto penback = [&](const pen& p) {
            atrow = p.row;
            atcol = p.col;
            sgrfg = p.fg;
            sgrbg = p.bg;
            setfg = p.fgnumber;
            setbg = p.bgnumber;
        };
        symcell was[80];
        std::copy(haverow + c0, haverow + c1 + 1, was + c0);
        const pen start = penhere();
        char* const end = write(bytes, [&](int c) { return wants[c] != 0; });
        if (colourchanges < passesfrom) {
            out.append(bytes, static_cast<size_t>(end - bytes));
        } else {
            // The passes in one look along the row: they come in the order
            // of their first cell to change; a blank joins the first pass
            // of its background that began before it.
            uint8_t passof[80] = {};
            int passbg[80], passfg[80];  // -1: a pass of blanks so far
            int passes = 0;
            for (int c = c0; c <= c1; ++c) {
                const symcell x = wants[c];
                if (x == 0 || (x == was[c] && !blankcell(x)))
                    continue;
                const int bg = bgof(x), fg = blankcell(x) ? -1 : fgof(x);
                int p = 0;
                while (p < passes && passbg[p] != bg)
                    ++p;
                if (p < passes && fg >= 0 && passfg[p] >= 0 && passfg[p] != fg)
                    while (p < passes && (passbg[p] != bg || passfg[p] != fg))
                        ++p;
                if (p == passes) {
                    if (x == was[c])
                        continue;  // a blank shown already starts no pass
                    passbg[p] = bg;
                    passfg[p] = fg;
                    ++passes;
                } else if (passfg[p] < 0) {
                    passfg[p] = fg;
                }
                passof[c] = static_cast<uint8_t>(p + 1);
            }
            // The other order from the same start; the cursor and colours
            // left as the shorter leaves them (both leave the same cells).
            const pen byrow = penhere();
            std::copy(was + c0, was + c1 + 1, haverow + c0);
            penback(start);
            char* more = bytesbycolour;
            for (int p = 1; p <= passes; ++p)
                more = write(more, [&](int c) { return passof[c] == p; });
            if (more - bytesbycolour < end - bytes) {
                out.append(bytesbycolour, static_cast<size_t>(more - bytesbycolour));
            } else {
                out.append(bytes, static_cast<size_t>(end - bytes));
                penback(byrow);
            }
        }
        if (here)
            above = here;
        abovetop = top;
        aboveh = h;
    }
    currow = atrow;
    curcol = atcol;
}

}  // namespace plat::detail
