// The terminal's picture of the cell screen: what the terminal shows now, and
// the bytes that change it into page 0 (changed cells only, with as few
// cursor moves and colour changes as it can). Writes into a string, so tests
// can count the bytes without a terminal.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/frontend_impl.h"
#include "platform/termcolour.h"

namespace plat::detail {

class termbytes;  // where a render writes (termout.cpp)

// The digits of a number of 0 to 9999, as a sequence writes it.
constexpr int decimaldigits(int n)
{
    return n >= 1000 ? 4 : n >= 100 ? 3 : n >= 10 ? 2 : 1;
}

// The bytes of CUP to a 0-based row and column: the column left out when it
// is the first, both when at home. Both renderers weigh a move by it.
constexpr int cuplength(int row, int col)
{
    return row == 0 && col == 0 ? 3 : 3 + decimaldigits(row + 1) + (col > 0 ? 1 + decimaldigits(col + 1) : 0);
}

struct termrender {
    colourdepth depth = depth16;  // how colours are written (see termcolour.h)
    int rows = 25, cols = 80;     // the terminal's size

    // Appends to `out` what brings the terminal to `pg` shown through
    // `palette`, and the bell when `bell`. A terminal of 24 rows shows rows
    // 1 to 24; one smaller than 80 x 24 shows a message instead.
    void render(const page& pg, const std::array<uint8_t, 16>& palette, bool bell, std::string& out);

    bool toosmall() const { return rows < screenrows - 1 || cols < screencols; }
    // The rows of the page the terminal shows: 25, or 24 with row 25 left out.
    int shownrows() const { return rows >= screenrows ? screenrows : screenrows - 1; }

    // The terminal's content is unknown (after a shell, a resize, a stop):
    // the next render draws everything.
    void invalidate()
    {
        known = false;
        smallrows = smallcols = -1;
    }

    // The terminal shows what the last render made for its present size, so
    // an unchanged page needs no render at all.
    bool current() const { return known || (smallrows == rows && smallcols == cols); }

  private:
    page onterm{};  // what the terminal shows, colours as shown
    bool known = false;
    int knownrows = screenrows;          // rows of the page `onterm` holds
    int smallrows = -1, smallcols = -1;  // size the message was shown for
    int currow = -1, curcol = -1;        // cursor, 0-based; -1 unknown
    int sgrfg = -1, sgrbg = -1;          // colours set on the terminal; -1 unknown

    // The cells still to write, by their index in the page, in page order.
    using celllist = std::array<uint16_t, screencells>;

    void moveto(int r, int c, const page& want, termbytes& out);
    void setcolour(int fg, int bg, bool blank, termbytes& out);
    // Clears the terminal for a full redraw; returns the background it
    // cleared in.
    int fullclear(const page& want, std::string& out);
    // Writes the cells of `todo` that do not show `want` yet, row by row or
    // one colour after the other (`bgcounts[b + 1]` of them in background
    // b). Gives up (-1) as soon as its bytes are sure to pass `most`; else
    // returns the passes it took (1 row by row).
    int drawcells(const page& want, const celllist& todo, int count, const int (&bgcounts)[17], bool bycolour,
                  size_t most, std::string& out);
    // While drawing: the bytes of the characters (not blanks) still to be
    // written, each at least once whatever the order.
    size_t owed = 0;
    void scrollrows(const page& want, std::string& out);
    // Brings the terminal to `want`, the page as shown.
    void draw(const page& want, std::string& out);
};

// The message shown while the terminal is too small.
std::string toosmalltext(int cols, int rows);

}  // namespace plat::detail
