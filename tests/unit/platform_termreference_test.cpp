// The terminal's two cell renderers against their reference: the text
// screen's difference and the graphics screen's symbols as first written,
// every cell looked at again on every pass, every pixel counted one by one.
// The renderers of the program take shortcuts; for varied screens, frame
// after frame, at each colour depth, they must write exactly what the
// reference writes, and so be left knowing the same terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/frontend.h"
#include "platform/frontend_impl.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "platform/termcolour.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"
#include "platform/termout.h"

namespace plat::detail {
namespace {
namespace reference {

// ---- The text screen ----

void number(std::string& out, int n)
{
    out += std::to_string(n);
}

void colourparam(std::string& out, int colour, bool background, colourdepth depth)
{
    if (depth == depth24) {
        const unsigned v = pcrgb[colour];
        out += background ? "48;2;" : "38;2;";
        number(out, static_cast<int>(v >> 16));
        out += ';';
        number(out, static_cast<int>((v >> 8) & 0xFF));
        out += ';';
        number(out, static_cast<int>(v & 0xFF));
    } else if (depth == depth256) {
        out += background ? "48;5;" : "38;5;";
        number(out, nearest256(colour));
    } else {
        const int base = colour >= 8 ? (background ? 100 : 90) : (background ? 40 : 30);
        number(out, base + (ansiofpc(colour) & 7));
    }
}

bool looksame(const cell& a, const cell& b)
{
    if (a.ch != b.ch || a.bg != b.bg)
        return false;
    return a.ch == ' ' || a.fg == b.fg;
}

cell shown(const cell& c, const std::array<uint8_t, 16>& palette)
{
    return cell{c.ch == 0 ? uint8_t(' ') : c.ch, palette[c.fg & 15], palette[c.bg & 15]};
}

struct textrender {
    colourdepth depth = depth16;
    int rows = 25, cols = 80;
    page onterm{};
    bool known = false;
    int knownrows = screenrows;
    int smallrows = -1, smallcols = -1;
    int currow = -1, curcol = -1;
    int sgrfg = -1, sgrbg = -1;
    // Blanks written one after the other and not yet sent: from 11 on they
    // go as an erase (ECH) and, when a cell is written right after them, a
    // move past them (CUF); else the cursor stays where the erase left it.
    // Fewer go as blanks.
    int blanks = 0, blanksend = 0;

    void sendblanks(std::string& out, bool cellnext)
    {
        if (blanks >= 11) {
            out += "\x1b[";
            number(out, blanks);
            out += 'X';
            if (cellnext) {
                out += "\x1b[";
                number(out, blanks);
                out += 'C';
            } else {
                curcol = blanksend - blanks + 1;
            }
        } else {
            out.append(static_cast<size_t>(blanks), ' ');
        }
        blanks = 0;
    }

    bool toosmall() const { return rows < screenrows - 1 || cols < screencols; }
    int shownrows() const { return rows >= screenrows ? screenrows : screenrows - 1; }
    void invalidate()
    {
        known = false;
        smallrows = smallcols = -1;
    }

    void setcolour(int fg, int bg, bool blank, std::string& out)
    {
        const bool needfg = !blank && fg != sgrfg;
        const bool needbg = bg != sgrbg;
        if (!needfg && !needbg)
            return;
        sendblanks(out, true);
        out += "\x1b[";
        if (needfg)
            colourparam(out, fg, false, depth);
        if (needfg && needbg)
            out += ';';
        if (needbg)
            colourparam(out, bg, true, depth);
        out += 'm';
        if (needfg)
            sgrfg = fg;
        sgrbg = bg;
    }

    // ESC [ n letter, n left out when it is 1.
    static std::string sequence(int n, char letter)
    {
        std::string s = "\x1b[";
        if (n > 1)
            number(s, n);
        return s + letter;
    }

    void moveto(int r, int c, const page& want, std::string& out)
    {
        if (r == currow && c == curcol)
            return;
        sendblanks(out, false);
        std::string cup = "\x1b[";
        if (r != 0 || c != 0) {
            number(cup, r + 1);
            if (c != 0) {
                cup += ';';
                number(cup, c + 1);
            }
        }
        cup += 'H';
        if (currow < 0) {
            out += cup;
            currow = r;
            curcol = c;
            return;
        }
        // Up or down, then along the row: every way, the first of the
        // fewest bytes, where fewer than CUP's.
        const int down = r - currow;
        std::string vertical;
        if (down > 0 && down <= 3)
            vertical = std::string(static_cast<size_t>(down), '\n');
        else if (down > 3)
            vertical = sequence(down, 'B');
        else if (down == -1)
            vertical = "\x1bM";
        else if (down < -1)
            vertical = sequence(-down, 'A');
        std::vector<std::string> ways;
        bool again = false;
        if (c == curcol)
            ways.push_back(vertical);
        if (curcol >= 0 && c > curcol) {
            const std::string cuf = sequence(c - curcol, 'C');
            // The cells in between written again where they need no colour
            // change, a blank on those still to write in other colours.
            std::string cells;
            bool can = down == 0;
            for (int k = curcol; k < c && can; ++k) {
                const cell& x = want[r * screencols + k];
                if (x.bg == sgrbg && (x.ch == ' ' || x.fg == sgrfg))
                    cells += cp437utf8(x.ch);
                else if (!looksame(onterm[r * screencols + k], x))
                    cells += ' ';
                else
                    can = false;
                can = can && cells.size() < cuf.size();
            }
            again = can;
            ways.push_back(vertical + (can ? cells : cuf));
        }
        ways.push_back("\r" + vertical + (c > 0 ? sequence(c, 'C') : ""));
        if (curcol > c)
            ways.push_back(vertical + (curcol - c <= 3 ? std::string(static_cast<size_t>(curcol - c), '\b')
                                                       : sequence(curcol - c, 'D')));
        ways.push_back(vertical + "\x1b[" + (c > 0 ? std::to_string(c + 1) : "") + "G");
        size_t best = 0;
        for (size_t k = 1; k < ways.size(); ++k)
            if (ways[k].size() < ways[best].size())
                best = k;
        if (ways[best].size() >= cup.size()) {
            out += cup;
        } else {
            out += ways[best];
            if (again && best == 0)
                for (int k = curcol; k < c; ++k) {
                    const cell& x = want[r * screencols + k];
                    if (x.bg == sgrbg && (x.ch == ' ' || x.fg == sgrfg))
                        onterm[r * screencols + k] = x;
                    else
                        onterm[r * screencols + k] = cell{' ', 7, static_cast<uint8_t>(sgrbg)};
                }
        }
        currow = r;
        curcol = c;
    }

    void fullclear(const page& want, std::string& out)
    {
        // The background whose blanks would cost most to write, of the most
        // blanks among equals: a run of them beside cells of its own
        // background on both sides saves nothing up to 4 long, its length
        // less 4 up to 10 and 6 beyond; any other its length up to 10, and
        // 5 beyond.
        int saves[16] = {}, blankcount[16] = {};
        for (int r = 0; r < knownrows; ++r)
            for (int c = 0; c < screencols; ++c) {
                const cell& x = want[r * screencols + c];
                if (x.ch != ' ')
                    continue;
                ++blankcount[x.bg];
                auto same = [&](int k) {
                    return want[r * screencols + k].ch == ' ' && want[r * screencols + k].bg == x.bg;
                };
                if (c > 0 && same(c - 1))
                    continue;  // counted with the run's first blank
                int end = c;
                while (end < screencols && same(end))
                    ++end;
                const int n = end - c;
                const bool inside = c > 0 && end < screencols && want[r * screencols + c - 1].bg == x.bg &&
                                    want[r * screencols + end].bg == x.bg;
                if (inside)
                    saves[x.bg] += n <= 4 ? 0 : n <= 10 ? n - 4 : 6;
                else
                    saves[x.bg] += n <= 10 ? n : 5;
            }
        int bg = 0;
        for (int b = 1; b < 16; ++b)
            if (saves[b] > saves[bg] || (saves[b] == saves[bg] && blankcount[b] > blankcount[bg]))
                bg = b;
        // The foreground of the first character.
        int fg = -1;
        for (int i = knownrows * screencols - 1; i >= 0; --i)
            if (want[i].ch != ' ')
                fg = want[i].fg;
        sgrfg = sgrbg = -1;
        if (cols == screencols && rows == knownrows) {
            // The terminal is the screen: erased whole in that colour.
            out += "\x1b[0m";
            setcolour(fg, bg, fg < 0, out);
            out += "\x1b[2J\x1b[H";
        } else {
            out += "\x1b[0m\x1b[2J\x1b[H";
            setcolour(fg, bg, fg < 0, out);
            for (int r = 0; r < knownrows; ++r) {
                if (r > 0)
                    out += "\r\n";
                out += "\x1b[";
                number(out, screencols);
                out += 'X';
            }
            out += "\x1b[H";
        }
        onterm.fill(cell{' ', 7, static_cast<uint8_t>(bg)});
        currow = curcol = 0;
        known = true;
    }

    // A blank between two cells of text in one foreground other than
    // `fg`, on its row, past blanks of its background only, both still to
    // be written.
    bool between(const page& want, int i, int fg)
    {
        const int row = i - i % screencols, bg = want[i].bg;
        int l = i, r = i;
        while (l >= row && want[l].ch == ' ' && want[l].bg == bg)
            --l;
        while (r < row + screencols && want[r].ch == ' ' && want[r].bg == bg)
            ++r;
        return l >= row && r < row + screencols && want[l].ch != ' ' && want[r].ch != ' ' &&
               want[l].bg == bg && want[r].bg == bg && want[l].fg == want[r].fg && want[l].fg != fg &&
               !(onterm[l] == want[l]) && !(onterm[r] == want[r]);
    }

    // The bytes of a move along a row from column `from` (-1: not known)
    // to `to`: CUF, CR and CUF, or CHA, the fewest.
    static size_t along(int from, int to)
    {
        if (from == to)
            return 0;
        std::vector<std::string> ways = {"\x1b[" + (to > 0 ? std::to_string(to + 1) : "") + "G",
                                         "\r" + (to > 0 ? sequence(to, 'C') : "")};
        if (from >= 0 && to > from)
            ways.push_back(sequence(to - from, 'C'));
        size_t n = ways[0].size();
        for (const std::string& w : ways)
            n = std::min(n, w.size());
        return n;
    }

    // What taking cell j out of page order saves on the way to it from the
    // pass's cell before it on its row (or from the row above: LF and a
    // move from a column not known), the cells between written again where
    // cheaper, and from it to the pass's next cell on the row.
    template <typename Ours> int saves(const page& want, int j, const Ours& ours)
    {
        const int row = j - j % screencols, c = j % screencols;
        int l = j - 1, r = j + 1;
        while (l >= row && !ours(l))
            --l;
        while (r < row + screencols && !ours(r))
            ++r;
        auto from = [&](int to) {
            if (l < row)
                return 1 + static_cast<int>(along(-1, to));
            const size_t bytes = along(l - row + 1, to);
            std::string cells;
            for (int x = l + 1; x < row + to; ++x) {
                const cell& w = want[x];
                if (w.bg == want[j].bg && (w.ch == ' ' || w.fg == want[j].fg))
                    cells += cp437utf8(w.ch);
                else if (!looksame(onterm[x], w))
                    cells += ' ';
                else
                    return static_cast<int>(bytes);
            }
            return static_cast<int>(std::min(bytes, cells.size()));
        };
        int bytes = from(c);
        if (r < row + screencols)
            bytes += static_cast<int>(along(c + 1, r - row)) - from(r - row);
        return bytes;
    }

    void drawcells(const page& want, bool bycolour, std::string& out)
    {
        const int cells = knownrows * screencols;
        std::array<bool, screencells> todo{};
        int left = 0;
        for (int i = 0; i < cells; ++i)
            left += todo[i] = !looksame(onterm[i], want[i]);
        // From the first of a run of blanks, the end of the last run of
        // blanks still to be written that one erase reaches across cells of
        // their background still to be written, where there are two runs
        // or more and 11 cells or more; else -1.
        auto across = [&](int i) {
            int end = -1, runs = 0;
            for (int x = i; x / screencols == i / screencols && want[x].bg == sgrbg; ++x) {
                const bool waiting = !looksame(onterm[x], want[x]);
                if (want[x].ch != ' ' && !waiting)
                    break;
                if (want[x].ch != ' ' || !waiting)
                    continue;
                end = x + 1;
                // A new run: no blank still to be written before it since
                // the last character.
                bool first = true;
                for (int y = x - 1; y >= i && want[y].ch == ' '; --y)
                    first = first && looksame(onterm[y], want[y]);
                runs += first ? 1 : 0;
            }
            return runs >= 2 && end - i >= 11 ? end : -1;
        };
        auto write = [&](int i) {
            const int r = i / screencols, c = i % screencols;
            moveto(r, c, want, out);
            setcolour(want[i].fg, want[i].bg, want[i].ch == ' ', out);
            const int end = want[i].ch == ' ' && blanks == 0 ? across(i) : -1;
            if (end >= 0) {
                // Erased, the cursor where it is; the other cells erased are
                // written afterwards.
                out += "\x1b[" + std::to_string(end - i) + "X";
                for (int x = i; x < end; ++x)
                    onterm[x] = want[x].ch == ' ' ? want[x] : cell{' ', 7, static_cast<uint8_t>(sgrbg)};
                todo[i] = false;
                --left;
                curcol = c;
                return;
            }
            if (want[i].ch == ' ') {
                ++blanks;
                blanksend = c;
            } else {
                sendblanks(out, true);
                out += cp437utf8(want[i].ch);
            }
            onterm[i] = want[i];
            todo[i] = false;
            --left;
            curcol = c + 1 < screencols ? c + 1 : -1;
        };
        while (left > 0) {
            int fg = -1, bg = -1;
            // A cell still to be written in the pass's colours.
            auto ours = [&](int j) {
                return want[j].bg == bg && (want[j].ch == ' ' || want[j].fg == fg) &&
                       !looksame(onterm[j], want[j]);
            };
            for (int i = 0; i < cells; ++i) {
                if (todo[i] && looksame(onterm[i], want[i])) {
                    todo[i] = false;  // written on the way of another cell
                    --left;
                }
                if (!todo[i] ||
                    (bg >= 0 && !(want[i].bg == bg && (want[i].ch == ' ' || fg < 0 || want[i].fg == fg))))
                    continue;
                if (bycolour && want[i].ch != ' ' && fg < 0)
                    fg = want[i].fg;
                if (bycolour && bg < 0)
                    bg = want[i].bg;
                // Blanks between text of another foreground wait for its pass.
                if (bycolour && want[i].ch == ' ' && fg >= 0 && !looksame(onterm[i], want[i]) &&
                    between(want, i, fg))
                    continue;
                if (onterm[i] == want[i] || looksame(onterm[i], want[i])) {
                    todo[i] = false;
                    --left;
                    continue;
                }
                write(i);
                // Down a box's side: from a character just written, with
                // the cursor after it and none of the pass's cells within
                // three after it, the one below it where that saves more
                // than LF and BS.
                for (int at = i; bycolour && at + screencols < cells;) {
                    const int below = at + screencols;
                    bool near = false;
                    for (int x = at + 1; x <= at + 3 && x / screencols == at / screencols; ++x)
                        near = near || ours(x);
                    if (want[at].ch == ' ' || curcol != at % screencols + 1 || want[below].ch == ' ' ||
                        !ours(below) || near || saves(want, below, ours) <= 2)
                        break;
                    write(below);
                    at = below;
                }
            }
        }
        sendblanks(out, false);
    }

    void scrollrows(const page& want, std::string& out)
    {
        auto rowis = [&](int r, int from) {
            for (int c = 0; c < screencols; ++c)
                if (!looksame(onterm[from * screencols + c], want[r * screencols + c]))
                    return false;
            return true;
        };
        int besttop = -1, bestlen = 0, bestshift = 0;
        for (int shift : {1, -1}) {
            int run = 0;
            for (int r = 0; r <= knownrows; ++r) {
                const int from = r + shift;
                const bool moved =
                    r < knownrows && from >= 0 && from < knownrows && !rowis(r, r) && rowis(r, from);
                if (moved) {
                    ++run;
                    continue;
                }
                if (run > bestlen) {
                    bestlen = run;
                    besttop = r - run;
                    bestshift = shift;
                }
                run = 0;
            }
        }
        if (bestlen < 3)
            return;
        const int top = bestshift > 0 ? besttop : besttop - 1;
        const int bottom = bestshift > 0 ? besttop + bestlen : besttop + bestlen - 1;
        out += "\x1b[";
        number(out, top + 1);
        out += ';';
        number(out, bottom + 1);
        out += 'r';
        currow = curcol = -1;
        if (bestshift > 0) {
            moveto(bottom, 0, want, out);
            out += '\n';
            std::copy(onterm.begin() + (top + 1) * screencols, onterm.begin() + (bottom + 1) * screencols,
                      onterm.begin() + top * screencols);
        } else {
            moveto(top, 0, want, out);
            out += "\x1bM";
            std::copy_backward(onterm.begin() + top * screencols, onterm.begin() + bottom * screencols,
                               onterm.begin() + (bottom + 1) * screencols);
        }
        out += "\x1b[r";
        currow = curcol = -1;
        const int fresh = bestshift > 0 ? bottom : top;
        for (int c = 0; c < screencols; ++c)
            onterm[fresh * screencols + c] = cell{0, 255, 255};
    }

    void render(const page& pg, const std::array<uint8_t, 16>& palette, bool bell, std::string& out)
    {
        if (toosmall()) {
            if (smallrows != rows || smallcols != cols || known) {
                out += "\x1b[0m\x1b[2J\x1b[H";
                out += toosmalltext(cols, rows);
                smallrows = rows;
                smallcols = cols;
                known = false;
                currow = curcol = sgrfg = sgrbg = -1;
            }
            if (bell)
                out += '\a';
            return;
        }
        smallrows = smallcols = -1;
        if (knownrows != shownrows()) {
            knownrows = shownrows();
            known = false;
        }
        page want;
        for (int i = 0; i < screencells; ++i)
            want[i] = shown(pg[i], palette);
        if (!known)
            fullclear(want, out);
        else
            scrollrows(want, out);
        textrender bycolour = *this;
        std::string a, b;
        drawcells(want, false, a);
        bycolour.drawcells(want, true, b);
        if (b.size() < a.size()) {
            *this = bycolour;
            out += b;
        } else {
            out += a;
        }
        if (bell)
            out += '\a';
    }
};

// ---- The graphics screen as symbols ----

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

struct rowspan {
    int y0, y1;
    int textrow;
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

// What a terminal cell shows: 0 for a character not known; a blank's
// foreground is 0, as it shows nowhere.
struct symcell {
    char32_t ch = 0;
    long fg = 0, bg = 0;
    bool operator==(const symcell&) const = default;
};

std::string cuf(int n)
{
    return n == 1 ? "\x1b[C" : "\x1b[" + std::to_string(n) + "C";
}

// CUP in its shortest form: the column left out when it is the first, both
// when the cell is the first of the first row.
std::string cup(int row, int col)
{
    if (row == 0 && col == 0)
        return "\x1b[H";
    if (col == 0)
        return "\x1b[" + std::to_string(row + 1) + "H";
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// The part of termgfx that draws symbols, with what it keeps between
// renders; the caller takes the changed rectangles afterwards.
struct symbolrender {
    bool truecolor = false, colour256 = false, sextants = true, halves = false;
    int rows = 25, cols = 80;
    bool known = false;
    unsigned epoch = 0;
    int knownrows = 0, knowncols = 0, knownmode = 0;
    std::vector<symcell> onterm;
    int currow = -1, curcol = -1;  // a column of -1 on a known row: at its right margin
    long sgrfg = -1, sgrbg = -1;
    long black = -1;  // what the clear erased in
    std::array<long, 16> sgrof{};
    std::array<uint32_t, 16> sgrpal{};
    int sgrdepth = -1;

    colourdepth depth() const { return truecolor ? depth24 : colour256 ? depth256 : depth16; }

    void mapcolours()
    {
        const std::array<uint32_t, 16> pal = palettergb();
        if (sgrdepth == depth() && pal == sgrpal)
            return;
        if (sgrdepth >= 0 && sgrdepth != depth())
            sgrfg = sgrbg = -1;
        sgrpal = pal;
        sgrdepth = depth();
        for (int i = 0; i < 16; ++i)
            sgrof[i] = sgrcolour(pal[i], depth());
    }

    void colour(long fg, long bg, bool blank, std::string& out)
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

    void render(std::string& out)
    {
        auto& g = graph();
        const bool fresh = !(known && knownrows == rows && knowncols == cols && knownmode == g.mode);
        const bool all = fresh || epoch != g.epoch;
        if (!all && g.changed.empty())
            return;
        if (fresh) {
            out += "\x1b[0m";
            sgrfg = sgrbg = -1;
            black = sgrcolour(0x000000, depth());
            colour(black, black, true, out);
            out += "\x1b[H\x1b[2J";
            currow = curcol = 0;
        }
        symbols(out, fresh, all);
        known = true;
        epoch = g.epoch;
        knownrows = rows;
        knowncols = cols;
        knownmode = g.mode;
    }

    // The cells of row t from column `from` to `to` (excluded) written again
    // as they are, in the colours set, into `text`; false when one of them
    // is not known or is not in those colours.
    bool again(int t, int from, int to, std::string& text) const
    {
        text.clear();
        for (int c = from; c < to; ++c) {
            const symcell& have = onterm[static_cast<size_t>(t) * 80 + c];
            if (have.ch == 0 || have.bg != sgrbg || (have.ch != U' ' && have.fg != sgrfg))
                return false;
            utf8(text, have.ch);
        }
        return true;
    }

    // The shortest way to cell (t, c), the first of equals: along the row
    // by CUF or by writing again the cells passed over; to the first column
    // by CR and down by LF, then along; CUP.
    void moveto(int t, int c, std::string& out) const
    {
        if (currow == t && curcol == c)
            return;
        std::vector<std::string> ways;
        std::string text;
        if (currow == t && curcol >= 0 && curcol < c) {
            ways.push_back(cuf(c - curcol));
            if (again(t, curcol, c, text))
                ways.push_back(text);
        }
        if (currow >= 0 && currow <= t) {
            const std::string down = "\r" + std::string(static_cast<size_t>(t - currow), '\n');
            if (c == 0)
                ways.push_back(down);
            else
                ways.push_back(down + cuf(c));
            if (c > 0 && again(t, 0, c, text))
                ways.push_back(down + text);
        }
        ways.push_back(cup(t, c));
        std::string best = ways[0];
        for (const std::string& way : ways)
            if (way.size() < best.size())
                best = way;
        out += best;
    }

    void symbols(std::string& out, bool fresh, bool all)
    {
        const auto& g = graph();
        if (cols < 80 || rows < 6) {
            if (fresh) {
                out += toosmalltext(cols, rows);
                currow = curcol = -1;
            }
            return;
        }
        const std::vector<rowspan> map = rowmap(rows);
        const int T = static_cast<int>(map.size());
        // After the clear every cell is a blank in its colour.
        if (fresh)
            onterm.assign(static_cast<size_t>(T) * 80, symcell{U' ', 0, black});
        else if (onterm.size() != static_cast<size_t>(T) * 80)
            onterm.assign(static_cast<size_t>(T) * 80, symcell{});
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
            symcell wants[80];
            for (int c = 0; c < 80; ++c) {
                if (!dirty[static_cast<size_t>(t) * 80 + c])
                    continue;
                const int x0 = c * 8;
                auto px = [&](int x, int y) { return g.fb[static_cast<size_t>(span.y0 + y) * g.w + x0 + x]; };
                symcell want;
                bool astext = false;
                if (span.textrow >= 0) {
                    const grtextcell& tc = g.text[static_cast<size_t>(span.textrow) * 80 + c];
                    const uint8_t* gl = tc.printed ? glyph(g.glyphh, tc.ch) : nullptr;
                    if (tc.printed) {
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
                    // The commonest colour is the background, the next the
                    // foreground, unless every pixel is the same.
                    int count[16] = {};
                    bool uniform = h > 0;
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < 8; ++x) {
                            ++count[px(x, y) & 15];
                            uniform = uniform && px(x, y) == px(0, 0);
                        }
                    int bg = 0, fg = -1;
                    for (int i = 1; i < 16; ++i)
                        if (count[i] > count[bg])
                            bg = i;
                    if (!uniform)
                        for (int i = 0; i < 16; ++i)
                            if (i != bg && count[i] > 0 && (fg < 0 || count[i] > count[fg]))
                                fg = i;
                    int mask = 0;
                    const int parts = sextants ? 3 : 2;
                    if (fg >= 0)
                        for (int j = 0; j < parts; ++j)
                            for (int y = h * j / parts; y < h * (j + 1) / parts; ++y)
                                for (int x = 0; x < 8; ++x)
                                    if (px(x, y) != bg)
                                        mask |= (x < 4 ? 1 : 2) << (j * 2);
                    const char32_t u = sextants ? sextant(mask) : halves ? halfblock(mask) : quadrant(mask);
                    want = symcell{u, fg >= 0 ? sgr[fg] : sgr[bg], sgr[bg]};
                }
                if (want.ch == U' ')
                    want.fg = 0;
                wants[c] = want;
            }
            // Then what differs from what the terminal shows, left to right;
            // where that changes colours five times or more, in the shorter
            // of the two orders (left to right on equals).
            symbolrender bycolour = *this;
            std::string a, b;
            if (cells(t, wants, false, a) >= 5) {
                bycolour.cells(t, wants, true, b);
                if (b.size() < a.size()) {
                    *this = bycolour;
                    out += b;
                    continue;
                }
            }
            out += a;
        }
    }

    // Writes what differs of the cells of row t that `wants` holds (a
    // character of 0: left alone), ten or more blanks of one background in a
    // row erased by ECH: left to right, or one colour after the other. Each
    // pass takes the background of the first cell left that is to change
    // and, of the cells on it, the blanks and those to change in the
    // foreground of the first that is no blank.
    // Returns the colour changes.
    int cells(int t, const symcell* wants, bool bycolour, std::string& out)
    {
        int colourchanges = 0;
        symcell* const have = &onterm[static_cast<size_t>(t) * 80];
        std::vector<int> passof(80, 0);
        int passes = 1;
        for (int c = 0; c < 80; ++c)
            passof[c] = !bycolour && wants[c].ch != 0 ? 1 : 0;
        if (bycolour) {
            passes = 0;
            for (int c = 0; c < 80; ++c) {
                if (wants[c].ch == 0 || passof[c] != 0 || wants[c] == have[c])
                    continue;
                ++passes;
                long fg = -1;
                for (int k = c; k < 80; ++k) {
                    const symcell& x = wants[k];
                    if (x.ch == 0 || passof[k] != 0 || x.bg != wants[c].bg)
                        continue;
                    if (x.ch != U' ' && (x == have[k] || (fg >= 0 && x.fg != fg)))
                        continue;
                    if (x.ch != U' ')
                        fg = x.fg;
                    passof[k] = passes;
                }
            }
        }
        for (int p = 1; p <= passes; ++p)
            for (int c = 0; c < 80; ++c) {
                if (passof[c] != p)
                    continue;
                const symcell want = wants[c];
                int run = 1;
                while (want.ch == U' ' && c + run < 80 && wants[c + run] == want)
                    ++run;
                bool changes = false;
                for (int k = 0; k < run; ++k)
                    changes = changes || !(have[c + k] == want);
                if (!changes) {
                    c += run - 1;
                    continue;
                }
                if (run < 10)
                    run = 1;
                if (run == 1 && have[c] == want)
                    continue;
                moveto(t, c, out);
                const size_t at = out.size();
                colour(want.fg, want.bg, want.ch == U' ', out);
                colourchanges += out.size() > at;
                currow = t;
                if (run > 1) {
                    out += "\x1b[" + std::to_string(run) + "X";
                    for (int k = 0; k < run; ++k)
                        have[c + k] = want;
                    curcol = c;
                    c += run - 1;
                    continue;
                }
                utf8(out, want.ch);
                have[c] = want;
                curcol = c + 1 < cols ? c + 1 : -1;
            }
        return colourchanges;
    }
};

}  // namespace reference
}  // namespace
}  // namespace plat::detail

namespace {

using plat::cell;
using plat::detail::colourdepth;
using plat::detail::depth16;
using plat::detail::depth24;
using plat::detail::depth256;
using plat::detail::page;
using plat::detail::screencells;

// Where two outputs part, for the message.
std::string parting(const std::string& want, const std::string& got)
{
    size_t at = 0;
    while (at < want.size() && at < got.size() && want[at] == got[at])
        ++at;
    const size_t from = at < 12 ? 0 : at - 12;
    return "at byte " + std::to_string(at) + " of " + std::to_string(want.size()) + "/" +
           std::to_string(got.size()) + ": reference \"" + want.substr(from, 40) + "\", renderer \"" +
           got.substr(from, 40) + "\"";
}

// ---- The text screen ----

struct textcase {
    const char* what;
    colourdepth depth;
    int rows, cols;  // the terminal's size
    int colours;     // colours a cell draws from (few: long runs of one colour)
    int blanks;      // in a hundred cells
    unsigned seed;
    bool boxes = false;  // screens of boxes, not of runs
};

// A screen of runs of cells: text, blanks, code 0, in colours from the
// first `colours` of the 16.
void randompage(page& pg, std::mt19937& rng, const textcase& k)
{
    int i = 0;
    while (i < screencells) {
        const int run = 1 + static_cast<int>(rng() % 30);
        const auto fg = static_cast<uint8_t>(rng() % k.colours), bg = static_cast<uint8_t>(rng() % k.colours);
        for (int n = 0; n < run && i < screencells; ++n, ++i) {
            const int roll = static_cast<int>(rng() % 100);
            const uint8_t ch = roll < k.blanks       ? ' '
                               : roll < k.blanks + 3 ? 0
                                                     : static_cast<uint8_t>(rng() % 256);
            pg[i] = cell{ch, rng() % 8 == 0 ? static_cast<uint8_t>(rng() % 16) : fg, bg};
        }
    }
}

// A screen of boxes as dialogs and menus draw them: frames of double lines,
// words inside with now and then a letter in another foreground, shadows,
// over a background of one colour.
void boxpage(page& pg, std::mt19937& rng, const textcase& k)
{
    auto colour = [&] { return static_cast<uint8_t>(rng() % static_cast<unsigned>(k.colours)); };
    auto roll = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    pg.fill(cell{' ', colour(), colour()});
    for (int n = 1 + roll(4); n > 0; --n) {
        const int top = roll(19), left = roll(60);
        const int bottom = top + 3 + roll(21 - top), right = left + 8 + roll(70 - left);
        const uint8_t fg = colour(), bg = colour();
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c) {
                const bool side = c == left || c == right, edge = r == top || r == bottom;
                const uint8_t ch = side && edge
                                       ? (r == top ? (c == left ? 0xC9 : 0xBB) : (c == left ? 0xC8 : 0xBC))
                                   : side ? 0xBA
                                   : edge ? 0xCD
                                          : ' ';
                pg[r * 80 + c] = cell{ch, fg, bg};
            }
        for (int r = top + 1; r < bottom; ++r)
            for (int c = left + 2; c < right - 1 && roll(3) > 0; ++c)
                pg[r * 80 + c] = cell{roll(4) == 0 ? uint8_t(' ') : static_cast<uint8_t>('a' + roll(26)),
                                      roll(8) == 0 ? colour() : fg, bg};
        for (int r = top + 1; r <= bottom + 1; ++r)
            for (int c = left + 2; c <= right + 2; ++c)
                if (r == bottom + 1 || c > right)
                    pg[r * 80 + c] = cell{pg[r * 80 + c].ch, pg[r * 80 + c].fg, 0};
    }
}

TEST(TermReference, TextScreenWritesWhatTheReferenceWrites)
{
    const textcase cases[] = {
        {"16 colours", depth16, 25, 80, 16, 30, 1},
        {"256 colours", depth256, 25, 80, 16, 30, 2},
        {"24-bit colours", depth24, 25, 80, 16, 30, 3},
        {"two colours, mostly blank", depth24, 25, 80, 2, 80, 4},
        {"four colours, no blanks", depth256, 25, 80, 4, 0, 5},
        {"24 rows", depth16, 24, 80, 8, 40, 6},
        {"100 x 30", depth24, 30, 100, 16, 50, 7},
        {"boxes, 256 colours", depth256, 25, 80, 16, 0, 8, true},
        {"boxes, 16 colours, 24 rows", depth16, 24, 80, 8, 0, 9, true},
        {"boxes, 24-bit colours, 100 x 30", depth24, 30, 100, 16, 0, 10, true},
    };
    for (const textcase& k : cases) {
        std::mt19937 rng(k.seed);
        plat::detail::termrender fast;
        plat::detail::reference::textrender slow;
        fast.depth = slow.depth = k.depth;
        fast.rows = slow.rows = k.rows;
        fast.cols = slow.cols = k.cols;
        page pg;
        std::array<uint8_t, 16> palette;
        for (int i = 0; i < 16; ++i)
            palette[i] = static_cast<uint8_t>(i);
        auto newpage = [&] { k.boxes ? boxpage(pg, rng, k) : randompage(pg, rng, k); };
        newpage();
        for (int frame = 0; frame < 150; ++frame) {
            const int roll = static_cast<int>(rng() % 100);
            if (roll < 8) {
                newpage();  // a new screen
            } else if (roll < 16) {
                // A block of rows moved one row up or down, one new row.
                const int top = static_cast<int>(rng() % 10), bottom = top + 4 + static_cast<int>(rng() % 10);
                page old = pg;
                const bool up = rng() % 2 == 0;
                for (int r = top; r <= bottom; ++r)
                    for (int c = 0; c < 80; ++c)
                        pg[r * 80 + c] = up        ? old[(r + 1) * 80 + c]
                                         : r > top ? old[(r - 1) * 80 + c]
                                                   : cell{};
            } else if (roll < 20) {
                palette[rng() % 16] = static_cast<uint8_t>(rng() % 16);
            } else if (roll < 22) {
                fast.invalidate();
                slow.invalidate();
            } else if (roll < 24) {
                // The terminal resized, now and then too small for the screen.
                const int rows[] = {23, 24, 25, 30, k.rows};
                fast.rows = slow.rows = rows[rng() % 5];
                fast.cols = slow.cols = rng() % 6 == 0 ? 79 : k.cols;
            } else {
                // A few runs of text, as dialogs and menus write them.
                for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
                    int at = static_cast<int>(rng() % screencells);
                    const cell c{0, static_cast<uint8_t>(rng() % k.colours),
                                 static_cast<uint8_t>(rng() % k.colours)};
                    for (int len = 1 + static_cast<int>(rng() % 20); len > 0 && at < screencells; --len, ++at)
                        pg[at] = cell{rng() % 3 == 0 ? uint8_t(' ') : static_cast<uint8_t>(rng() % 256), c.fg,
                                      c.bg};
                }
            }
            const bool bell = rng() % 30 == 0;
            std::string want, got;
            slow.render(pg, palette, bell, want);
            fast.render(pg, palette, bell, got);
            ASSERT_EQ(want, got) << k.what << ", frame " << frame << ": " << parting(want, got);
        }
    }
}

// ---- The graphics screen as symbols ----

struct symbolcase {
    const char* what;
    int mode, textrows;  // the graphics mode and its text grid
    int rows;            // the terminal's rows
    bool truecolor, colour256, sextants, halves;
    unsigned seed;
};

// A few drawing steps of the kinds a graph and the logo are made of: text
// (some of it crossed afterwards), lines, boxes, circles, fills, pixels,
// images put back, text of the text screen over the picture, a palette
// entry changed.
void randomdrawing(std::mt19937& rng, int w, int h, int textrows)
{
    auto x = [&] { return static_cast<double>(rng() % static_cast<unsigned>(w)); };
    auto y = [&] { return static_cast<double>(rng() % static_cast<unsigned>(h)); };
    auto colour = [&] { return static_cast<int>(rng() % 16); };
    for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n) {
        switch (rng() % 10) {
        case 0:
        case 1: {
            std::string text(1 + rng() % 20, ' ');
            for (char& ch : text)
                ch = rng() % 4 == 0 ? ' ' : static_cast<char>(rng() % 256);
            plat::grcolor(colour());
            plat::grlocate(1 + static_cast<int>(rng() % static_cast<unsigned>(textrows)),
                           1 + static_cast<int>(rng() % 80));
            plat::grprint(text);
            break;
        }
        case 2: plat::grline(x(), y(), x(), y(), colour()); break;
        case 3: plat::grbox(x(), y(), x(), y(), colour(), rng() % 2 == 0); break;
        case 4: plat::grcircle(x(), y(), 5 + rng() % 80, colour()); break;
        case 5: plat::grpaint(x(), y(), colour(), colour()); break;
        case 6:
            for (int k = 0; k < 20; ++k)
                plat::grpset(x(), y(), colour());
            break;
        case 7:
            plat::vidcolor(colour(), colour());
            plat::vidlocate(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80));
            plat::vidprint("Press any key");
            break;
        case 8: {
            // A picture put back as it was: one colour, another down its
            // first column, and here and there a byte beyond the 16 colours.
            plat::grimage img;
            img.w = 1 + static_cast<int>(rng() % 40);
            img.h = 1 + static_cast<int>(rng() % 40);
            const auto a = static_cast<uint8_t>(colour()), b = static_cast<uint8_t>(colour());
            for (int k = 0; k < img.w * img.h; ++k)
                img.px.push_back(k % img.w == 0   ? b
                                 : rng() % 8 == 0 ? static_cast<uint8_t>(a + 16 * (1 + rng() % 15))
                                                  : a);
            plat::grput(x(), y(), img, plat::grpsetmode);
            break;
        }
        default:
            if (rng() % 4 == 0)
                plat::grpalette(colour(), static_cast<long>(rng() % (1 << 18)));
            else
                plat::grline(x(), y(), x(), y(), colour(), 0x0FFF);
            break;
        }
    }
}

TEST(TermReference, SymbolsWriteWhatTheReferenceWrites)
{
    plat::frontstart(plat::fe_headless);
    const symbolcase cases[] = {
        {"VGA, sextants, 16 colours", plat::grvga, 30, 30, false, false, true, false, 1},
        {"VGA, 256 colours, a terminal of 25 rows", plat::grvga, 30, 25, false, true, true, false, 2},
        {"EGA, 24-bit colours", plat::grega, 25, 25, true, false, true, false, 3},
        {"EGA, quadrants, 40 rows", plat::grega, 25, 40, true, false, false, false, 4},
        {"EGA of 43 rows, half blocks", plat::grega, 43, 43, false, false, false, true, 5},
        {"VGA of 60 rows, 24-bit, 24 rows", plat::grvga, 60, 24, true, false, true, false, 6},
    };
    for (const symbolcase& k : cases) {
        std::mt19937 rng(k.seed);
        ASSERT_EQ(plat::grscreen(k.mode), 0);
        if (k.textrows != 25 && k.textrows != 30) {
            ASSERT_EQ(plat::grwidth(k.textrows), 0);
        }
        plat::detail::termgfx fast;
        plat::detail::reference::symbolrender slow;
        fast.truecolor = slow.truecolor = k.truecolor;
        fast.colour256 = slow.colour256 = k.colour256;
        fast.sextants = slow.sextants = k.sextants;
        fast.halves = slow.halves = k.halves;
        fast.rows = slow.rows = k.rows;
        const int w = plat::grwidthpx(), h = plat::grheightpx();
        for (int frame = 0; frame < 60; ++frame) {
            const unsigned roll = rng() % 100;
            if (roll < 4) {
                fast.invalidate();
                slow.known = false;
            } else if (roll < 8) {
                fast.rows = slow.rows = roll < 6 ? k.rows : 20 + static_cast<int>(rng() % 30);
            } else if (roll < 10) {
                fast.truecolor = slow.truecolor = !fast.truecolor;
            } else if (roll < 12) {
                plat::grcls();
            }
            randomdrawing(rng, w, h, k.textrows);
            std::string want, got;
            slow.render(want);
            fast.render(got);  // takes the changed rectangles
            ASSERT_EQ(want, got) << k.what << ", frame " << frame << ": " << parting(want, got);
        }
    }
    plat::grscreen(plat::grtextmode);
}

}  // namespace
