// Output to the terminal: the cells of page 0 as UTF-8 with SGR colours,
// written as a difference against what the terminal already shows.
#include "platform/termout.h"

#include <algorithm>

#include "platform/cp437.h"

namespace plat::detail {

namespace {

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

// A blank shows only its background: its foreground is not compared.
bool looksame(const cell& a, const cell& b)
{
    if (a.ch != b.ch || a.bg != b.bg)
        return false;
    return a.ch == ' ' || a.fg == b.fg;
}

cell shown(const cell& c, const std::array<uint8_t, 16>& palette)
{
    // Code 0 looks like a blank on the PC; treat it as one.
    return cell{c.ch == 0 ? uint8_t(' ') : c.ch, palette[c.fg & 15], palette[c.bg & 15]};
}

}  // namespace

std::string toosmalltext(int cols, int rows)
{
    return "QMXDESK needs a terminal of at least 80 x 24 (now " + std::to_string(cols) + "x" +
           std::to_string(rows) + ")";
}

void termrender::setcolour(int fg, int bg, bool blank, std::string& out)
{
    const bool needfg = !blank && fg != sgrfg;
    const bool needbg = bg != sgrbg;
    if (!needfg && !needbg)
        return;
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

void termrender::moveto(int r, int c, const page& want, std::string& out)
{
    if (r == currow && c == curcol)
        return;
    if (r == currow && curcol >= 0 && c > curcol) {
        // Rewriting the cells in between costs their bytes, but only while
        // they need no colour change; a forward move costs ESC [ n C.
        const int gap = c - curcol;
        std::string cuf = "\x1b[";
        if (gap > 1)
            number(cuf, gap);
        cuf += 'C';
        std::string again;
        bool can = true;
        for (int k = curcol; k < c && can; ++k) {
            const cell& x = want[r * screencols + k];
            can = x.bg == sgrbg && (x.ch == ' ' || x.fg == sgrfg);
            again += cp437utf8(x.ch);
            can = can && again.size() < cuf.size();
        }
        if (can) {
            out += again;
            for (int k = curcol; k < c; ++k)
                onterm[r * screencols + k] = want[r * screencols + k];
        } else {
            out += cuf;
        }
    } else if (c == 0 && r == currow + 1 && currow >= 0) {
        out += "\r\n";  // never at the bottom row, so it cannot scroll
    } else if (c == 0 && r == currow) {
        out += '\r';
    } else {
        out += "\x1b[";
        if (r != 0 || c != 0) {
            number(out, r + 1);
            if (c != 0) {
                out += ';';
                number(out, c + 1);
            }
        }
        out += 'H';
    }
    currow = r;
    curcol = c;
}

void termrender::fullclear(const page& want, std::string& out)
{
    // Clear in the commonest background; after that only the cells that
    // differ from a blank of that colour are written. Only the screen's own
    // 80 columns of its rows take that colour (ECH on each row): what a
    // bigger terminal has beyond them is cleared in its default colours.
    int counts[16] = {};
    for (int i = 0; i < knownrows * screencols; ++i)
        ++counts[want[i].bg & 15];
    const int bg = static_cast<int>(std::max_element(counts, counts + 16) - counts);
    sgrfg = sgrbg = -1;
    out += "\x1b[0m\x1b[2J\x1b[H";
    setcolour(7, bg, false, out);
    for (int r = 0; r < knownrows; ++r) {
        if (r > 0)
            out += "\r\n";  // never past the screen's last row, so it cannot scroll
        out += "\x1b[";
        number(out, screencols);
        out += 'X';
    }
    out += "\x1b[H";
    onterm.fill(cell{' ', 7, static_cast<uint8_t>(bg)});
    currow = curcol = 0;
    known = true;
}

void termrender::drawcells(const page& want, bool bycolour, std::string& out)
{
    // Rows the terminal does not show are never written.
    const int cells = knownrows * screencols;
    std::array<bool, screencells> todo{};
    int left = 0;
    for (int i = 0; i < cells; ++i)
        left += todo[i] = !looksame(onterm[i], want[i]);
    while (left > 0) {
        // Row by row takes every changed cell in turn; by colour takes, on
        // each pass, the cells of the colour of the first one left (a blank
        // goes with any foreground on its background).
        int fg = -1, bg = -1;
        for (int i = 0; i < cells; ++i) {
            if (!todo[i] ||
                (bg >= 0 && !(want[i].bg == bg && (want[i].ch == ' ' || fg < 0 || want[i].fg == fg))))
                continue;
            if (bycolour && want[i].ch != ' ' && fg < 0)
                fg = want[i].fg;
            if (bycolour && bg < 0)
                bg = want[i].bg;
            if (onterm[i] == want[i] || looksame(onterm[i], want[i])) {
                // Written already, as part of a gap of an earlier move.
                todo[i] = false;
                --left;
                continue;
            }
            const int r = i / screencols, c = i % screencols;
            moveto(r, c, want, out);
            setcolour(want[i].fg, want[i].bg, want[i].ch == ' ', out);
            out += cp437utf8(want[i].ch);
            onterm[i] = want[i];
            todo[i] = false;
            --left;
            // With autowrap off the cursor stays on the last column.
            curcol = c + 1 < screencols ? c + 1 : -1;
        }
    }
}

void termrender::scrollrows(const page& want, std::string& out)
{
    // Rows whose content moved one row up or down as a block (a table
    // scrolled by a line) are moved by the terminal: a scrolling region and
    // one line feed or reverse index, instead of rewriting every cell. Only
    // rows that changed count, so blank rows never pass for moved ones.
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
    // The region takes in the row the new line comes in on.
    const int top = bestshift > 0 ? besttop : besttop - 1;
    const int bottom = bestshift > 0 ? besttop + bestlen : besttop + bestlen - 1;
    out += "\x1b[";
    number(out, top + 1);
    out += ';';
    number(out, bottom + 1);
    out += 'r';
    // Setting the region homes the cursor.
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
    // What the new line shows depends on the terminal (its background may
    // or may not be the current one): it is rewritten whole.
    const int fresh = bestshift > 0 ? bottom : top;
    for (int c = 0; c < screencols; ++c)
        onterm[fresh * screencols + c] = cell{0, 255, 255};
}

void termrender::render(const page& pg, const std::array<uint8_t, 16>& palette, bool bell, std::string& out)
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

    // Two orders: row by row (few cursor moves), or one colour after the
    // other (few colour changes, which cost more beyond 16 colours). The
    // shorter wins; both leave the same cells on the terminal.
    termrender bycolour = *this;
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

}  // namespace plat::detail
