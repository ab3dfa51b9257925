// The 80 x 25 colour text screen of the program: cells of one code page 437
// character and a colour pair, a visible page 0 and save pages 1 and 2 (3
// for the key help), a remappable 16-colour palette. Rows and columns are 1-based everywhere.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

constexpr int screenrows = 25;
constexpr int screencols = 80;

struct cell {
    uint8_t ch = ' ';  // code page 437 character
    uint8_t fg = 7;    // colour 0..15
    uint8_t bg = 0;    // colour 0..15
    bool operator==(const cell&) const = default;
};

// Current colour; -1 keeps that half of the pair as it is.
void vidcolor(int fg, int bg = -1);
int vidfg();
int vidbg();

// Cursor position for the next vidprint.
void vidlocate(int row, int col);
int vidrow();
int vidcol();

// Writes code page 437 bytes at the cursor in the current colour and moves the
// cursor on. Text past column 80 continues on the next row; nothing past
// (25, 80) is written and the screen never scrolls.
void vidprint(std::string_view text);

// Clears page 0 to blanks in the current colour and homes the cursor.
void vidcls();

// Copies every cell of page `from` to page `to` (0 is the visible page).
void vidpcopy(int from, int to);

// Palette: colour number `index` is shown as colour `shown` (both 0..15).
// vidpalreset() makes every colour show as itself again.
void vidpalette(int index, int shown);
void vidpalreset();
int vidshown(int index);

// Reading cells back, for tests and for the front ends.
cell vidcell(int row, int col, int page = 0);
std::string vidtext(int row, int page = 0);  // the 80 characters of a row

// Rows the operator sees: 25, or 24 on a terminal that stays at 24 rows,
// where row 25 is left out.
int vidlines();

// Sounds the bell.
void vidbeep();

}  // namespace plat
