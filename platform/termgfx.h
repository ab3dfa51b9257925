// The graphics screen on a terminal: sixel or the kitty graphics protocol
// where the terminal answers that it has them, else a picture of coloured
// symbols in which the text cells of the graphics screen stay characters.
// Only what changed since the last render is sent. Writes into a string, so
// tests and benchmarks count the bytes without a terminal. The probe is in
// termprobe.cpp, the encoders in termsymbols, termsixel and termkitty.cpp.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics_impl.h"
#include "platform/termcolour.h"

namespace plat::detail {

enum grkind { gk_symbols = 0, gk_sixel = 1, gk_kitty = 2 };

// What the terminal answered to the start-up queries.
struct grprobe {
    bool answered = false;     // the primary device attributes came back
    bool sixel = false;        // attribute 4 among them
    bool kitty = false;        // the kitty graphics query was answered OK
    int cellw = 0, cellh = 0;  // pixels of a cell (CSI 16 t), 0 when not told
};

// The queries, the device attributes last (every terminal answers them, and
// in order, so their reply ends the wait). `kittyquery` false leaves out the
// kitty APC, which tmux turns into the pane title and the console prints.
std::string grqueries(bool kittyquery);

// Takes the complete replies out of `in` (the bytes read so far), leaving
// any other bytes (keys typed meanwhile) in order. True once the device
// attributes have come.
bool grreplies(std::string& in, grprobe& p);

// The symbol for a 2 x 3 mask of sextants (bit 0 top left, 1 top right, 2
// middle left, ... 5 bottom right), and for a 2 x 2 mask of quadrants.
char32_t sextant(int mask);
char32_t quadrant(int mask);
// A 2 x 2 mask shown with only the half and full blocks (the console's
// fonts have no quadrants): the half that holds more of it.
char32_t halfblock(int mask);

struct termgfx;

// Chooses how the terminal on `in`/`out` (raw already) draws pictures: the
// QMXGRAPHICS environment variable ("symbols", "sixel", "kitty") when set,
// else what the terminal answers within `deadline_ms`; symbols under tmux
// and on the Linux console. Bytes read that were no reply (keys typed
// meanwhile) are appended to `typed`.
// The cell's size comes from the window's pixels (TIOCGWINSZ), else from
// the reply to CSI 16 t; a cell beyond 64 x 128 pixels is absurd, and a
// sixel picture then falls back to symbols.
void grdetect(int in, int out, int deadline_ms, termgfx& gfx, std::string& typed);

// After a resize or a return from a stop (the font may have changed): the
// cell measured again, the terminal asked again only where a sixel picture
// depends on an answer, and the kind chosen again from `able`.
void grmeasure(int in, int out, int deadline_ms, termgfx& gfx, std::string& typed);

struct termgfx {
    grkind kind = gk_symbols;  // how pictures are drawn now
    grkind able = gk_symbols;  // what the terminal draws: its answer, or QMXGRAPHICS
    bool answers = false;      // it answered the queries, so it can be asked again
    bool truecolor = false;    // 24-bit colour SGR, else the 16 ANSI colours
    bool colour256 = false;    // else the fixed part of the 256-colour palette
    bool sextants = true;      // symbols of 2 x 3, else quadrants of 2 x 2
    bool halves = false;       // quadrants shown as the half blocks of the console's fonts
    int rows = 25, cols = 80;  // the terminal's size in cells
    int cellw = 0, cellh = 0;  // pixels of a cell; 0 when the terminal did not tell

    // Appends what brings the terminal up to date with the graphics screen.
    void render(std::string& out);
    // The text screen comes back: the picture is taken away.
    void leave(std::string& out);
    // The terminal's content is unknown: the next render sends everything.
    void invalidate() { known = false; }
    // Nothing changed since the last render.
    bool current() const;

  private:
    // What the terminal's picture was made for: a render with all of it the
    // same compares with what it shows; any other is drawn whole.
    bool known = false;
    unsigned epoch = 0;
    int knownrows = 0, knowncols = 0, knownmode = 0, knowncellw = 0, knowncellh = 0;
    grkind knownkind = gk_symbols;
    // Symbols: what each terminal cell shows, one word a cell: the
    // character in bits 0-15 (the sextants, U+1FB00 on, kept as U+E000 on),
    // the number of the foreground in bits 16-23, 0 for a blank, whose
    // foreground shows nowhere, and of the background in bits 24-31; 0
    // where it is not known. Then the cursor (-1: not known; a column of -1
    // on a known row: at its right margin), the colours set and the
    // background the last clear erased in.
    using symcell = uint32_t;
    std::unique_ptr<symcell[]> onterm;  // ontermsize cells, left as they come until written
    size_t ontermsize = 0;
    int currow = -1, curcol = -1;
    long sgrfg = -1, sgrbg = -1;
    long clearbg = -1;
    // The colours of the cells as SGR says them (sgrcolour), by number, 1
    // on: those of the palette and depth now and the few the terminal may
    // still show from others. Numbers no cell holds are taken back when
    // they run out.
    std::array<long, 256> colours{};
    int colourcount = 1;
    // The number of SGR value `v`: found, or made (0 where none is left).
    int colournumber(long v);
    int colourfound(long v) const;  // 0: none
    // The SGR value of each of the 16 colours, for the palette and the
    // depth it was mapped at (-1: not yet), and its number.
    std::array<long, 16> sgrof{};
    std::array<uint8_t, 16> sgrnumber{};
    std::array<uint32_t, 16> sgrpal{};
    int sgrdepth = -1;
    // Their SGR parameters as a foreground ([0]) and a background ([1]).
    struct sgrtext {
        char text[20];  // at most 38;2;255;255;255
        uint8_t length;
    };
    std::array<std::array<sgrtext, 16>, 2> sgrtexts{};
    // Which of the 16 an SGR value below 256 is, plus one (0: none).
    std::array<uint8_t, 256> sgrindex{};
    // Sixel and kitty: the screen's pixels and colours as the terminal
    // shows them, the last frame sent.
    std::vector<uint8_t> shown;
    std::array<uint32_t, 16> shownpal{};
    // Sixel: the picture's size on the terminal, in pixels, and the screen
    // pixels [s0, s1) under each of its columns and rows.
    int picw = 0, pich = 0;
    std::vector<int> colx0, colx1, rowy0, rowy1;

    bool samepicture() const;
    // The boxes of screen pixels that differ from `shown` (the pixel or its
    // colour) within the changed rectangles, or anywhere when `all`; and
    // the frame sent taken as shown in them.
    std::vector<grrect> differing(bool all) const;
    void takeshown(const std::vector<grrect>& boxes);
    void rendersymbols(std::string& out, bool fresh, bool all);
    void rendersixel(std::string& out, bool fresh, bool all);
    void renderkitty(std::string& out, bool fresh, bool all);
    void sixelimage(int x0, int y0, int w, int h, const std::vector<uint8_t>& pic, std::string& out);
    colourdepth depth() const { return truecolor ? depth24 : colour256 ? depth256 : depth16; }
    void mapcolours();
    void colour(long fg, long bg, bool blank, std::string& out);
    // As colour, into a buffer; returns where the next byte goes.
    char* putcolour(char* at, long fg, long bg, bool blank);
    // The parameters of colour `value` (sgrof[i], kept in sgrtexts, or of
    // none of the 16 when i is 16) made and written.
    char* madecolour(char* at, long value, bool back, int i);
};

}  // namespace plat::detail
