// Pictures for terminals: the replies to the start-up queries, the symbols
// (text cells stay characters, only changed cells are resent, fewer rows are
// fitted), the sixel encoder decoded back to the screen's pixels, and the
// kitty images unpacked again.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "platform/termgfx.h"

namespace {

using plat::detail::grprobe;
using plat::detail::termgfx;

std::string utf8(char32_t u)
{
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x10000) {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (u >> 18));
        s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

TEST(Termgfxreplies, RepliesAreTakenOutAndKeysLeftInOrder)
{
    struct row {
        std::string in;
        bool answered, sixel, kitty;
        int cellw, cellh;
        std::string left;
    };
    const row rows[] = {
        {"\x1b[?63;1;2;3;4;6;8;9;15;22;29c", true, true, false, 0, 0, ""},  // a VT340
        {"\x1b[?1;2c", true, false, false, 0, 0, ""},                       // tmux
        {"\x1b[?4c", true, false, false, 0, 0, ""},                         // 4 as the class is no sixel
        {"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, false, true, 0, 0, ""},
        {"\x1b_Gi=31;ENOENT:x\x1b\\\x1b[?62;c", true, false, false, 0, 0, ""},
        {"a\x1b[6;16;8tb\x1b[?65;1;9cc", true, false, false, 8, 16, "abc"},
        {"\x1b[A\x1b[?64;4", false, false, false, 0, 0, "\x1b[A\x1b[?64;4"},  // the rest comes later
        {"q\x1b", false, false, false, 0, 0, "q\x1b"},
    };
    for (const row& r : rows) {
        grprobe p;
        std::string in = r.in;
        EXPECT_EQ(plat::detail::grreplies(in, p), r.answered) << r.in;
        EXPECT_EQ(p.sixel, r.sixel) << r.in;
        EXPECT_EQ(p.kitty, r.kitty) << r.in;
        EXPECT_EQ(p.cellw, r.cellw) << r.in;
        EXPECT_EQ(p.cellh, r.cellh) << r.in;
        EXPECT_EQ(in, r.left) << r.in;
    }
    // Without the kitty query nothing but 16t and DA1 is asked, DA1 last.
    EXPECT_EQ(plat::detail::grqueries(false), "\x1b[16t\x1b[c");
    EXPECT_EQ(plat::detail::grqueries(true).rfind("\x1b[c"), plat::detail::grqueries(true).size() - 3);
}

TEST(Termgfxreplies, SextantsSkipTheHalvesAndTheFullBlock)
{
    struct row {
        int mask;
        char32_t ch;
    };
    for (const row r :
         {row{0, U' '}, row{1, 0x1FB00}, row{20, 0x1FB13}, row{21, 0x258C}, row{22, 0x1FB14},
          row{41, 0x1FB27}, row{42, 0x2590}, row{43, 0x1FB28}, row{62, 0x1FB3B}, row{63, 0x2588}})
        EXPECT_EQ(plat::detail::sextant(r.mask), r.ch) << r.mask;
    EXPECT_EQ(plat::detail::quadrant(5), 0x258C);
    EXPECT_EQ(plat::detail::quadrant(6), 0x259E);
    // The console's half blocks: 1 top left, 2 top right, 4 bottom left, 8 bottom right.
    struct half {
        int mask;
        char32_t ch;
    };
    for (const half h :
         {half{0, U' '}, half{1, 0x2580}, half{3, 0x2580}, half{8, 0x2584}, half{12, 0x2584}, half{5, 0x258C},
          half{10, 0x2590}, half{7, 0x2588}, half{9, 0x2588}, half{15, 0x2588}})
        EXPECT_EQ(plat::detail::halfblock(h.mask), h.ch) << h.mask;
}

struct Termgfxpic : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    }
    void TearDown() override { plat::grscreen(plat::grtextmode); }
};

// A terminal as the symbols drive it, autowrap off as the program sets it:
// what each cell shows after CUP, CUF, CR, LF, ECH, ED, SGR colours and
// UTF-8 characters, erasing in the background set. Anything else, a move
// off the screen or a line feed that would scroll fails the test.
struct terminalmodel {
    struct cell {
        char32_t ch = U' ';
        std::string fg, bg;  // SGR parameters, "" for the default
        bool operator==(const cell&) const = default;
    };
    int rows, cols;
    std::vector<cell> cells;
    int row = 0, col = 0;
    std::string fg, bg;

    terminalmodel(int r, int c) : rows(r), cols(c), cells(static_cast<size_t>(r) * c) {}

    // What cell (r, c) shows; a blank's foreground shows nowhere.
    cell at(int r, int c) const
    {
        cell x = cells[static_cast<size_t>(r) * cols + c];
        if (x.ch == U' ')
            x.fg.clear();
        return x;
    }

    // The characters of row r, UTF-8.
    std::string text(int r) const
    {
        std::string s;
        for (int c = 0; c < cols; ++c)
            s += utf8(at(r, c).ch);
        return s;
    }

    void erase(int r, int from, int to)
    {
        for (int c = from; c < to && c < cols; ++c)
            cells[static_cast<size_t>(r) * cols + c] = cell{U' ', "", bg};
    }

    void sgr(const std::string& params)
    {
        std::vector<std::string> p;
        for (size_t k = 0; k <= params.size();) {
            const size_t semi = std::min(params.find(';', k), params.size());
            p.push_back(params.substr(k, semi - k));
            k = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
            const int n = std::atoi(p[k].c_str());
            if (n == 0) {
                fg.clear();
                bg.clear();
            } else if (n == 38 || n == 48) {
                const size_t count = k + 1 < p.size() && p[k + 1] == "5" ? 2 : 4;
                ASSERT_LT(k + count, p.size()) << params;
                std::string v = p[k + 1];
                for (size_t j = 2; j <= count; ++j)
                    v += ";" + p[k + j];
                (n == 38 ? fg : bg) = v;
                k += count;
            } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
                fg = p[k];
            } else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) {
                bg = p[k];
            } else {
                ADD_FAILURE() << "SGR " << params;
            }
        }
    }

    void play(const std::string& s)
    {
        for (size_t i = 0; i < s.size();) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == '\r') {
                col = 0;
                ++i;
            } else if (b == '\n') {
                ASSERT_LT(row, rows - 1) << "a line feed on the last row scrolls";
                ++row;
                ++i;
            } else if (b == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[') << "at byte " << i;
                size_t end = i + 2;
                while (end < s.size() && (s[end] < 0x40 || s[end] > 0x7e))
                    ++end;
                ASSERT_LT(end, s.size());
                const std::string params = s.substr(i + 2, end - i - 2);
                const int n = params.empty() ? 1 : std::max(1, std::atoi(params.c_str()));
                switch (s[end]) {
                case 'H': {
                    const size_t semi = params.find(';');
                    row = params.empty() ? 0 : std::max(1, std::atoi(params.c_str())) - 1;
                    col =
                        semi == std::string::npos ? 0 : std::max(1, std::atoi(params.c_str() + semi + 1)) - 1;
                    ASSERT_TRUE(row < rows && col < cols) << "CUP " << params;
                    break;
                }
                case 'C': col = std::min(col + n, cols - 1); break;
                case 'X': erase(row, col, col + n); break;
                case 'J':
                    ASSERT_EQ(params, "2");
                    for (int r = 0; r < rows; ++r)
                        erase(r, 0, cols);
                    break;
                case 'm': sgr(params); break;
                default: FAIL() << "CSI " << params << s[end];
                }
                i = end + 1;
            } else {
                ASSERT_GE(b, 0x20) << "control " << static_cast<int>(b);
                const int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
                char32_t u = len == 1 ? b : b & (0x3F >> (len - 1));
                for (int k = 1; k < len; ++k)
                    u = u << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                cells[static_cast<size_t>(row) * cols + col] = cell{u, fg, bg};
                if (col < cols - 1)
                    ++col;
                i += len;
            }
        }
    }
};

TEST_F(Termgfxpic, SymbolsKeepTextAsCharactersAndResendOnlyChanges)
{
    termgfx t;
    t.rows = 30;
    plat::grcolor(14);
    plat::grlocate(5, 10);
    plat::grprint("HELLO");
    plat::grline(0, 200, 639, 200, 12);  // row 13, pixel 8 of 16: the middle sextants
    std::string out;
    t.render(out);
    EXPECT_NE(out.find("HELLO"), std::string::npos);
    terminalmodel shown(30, 80);
    shown.play(out);
    EXPECT_EQ(shown.text(4).substr(9, 5), "HELLO");
    std::string line;
    for (int c = 0; c < 80; ++c)
        line += utf8(plat::detail::sextant(4 | 8));
    EXPECT_EQ(shown.text(12), line);
    EXPECT_TRUE(t.current());

    // Nothing changed: nothing sent.
    std::string again;
    t.render(again);
    EXPECT_EQ(again, "");

    // A marker line put by exclusive-or and moved by one step: a few cells
    // of one column, never the text.
    plat::grline(100, 60, 100, 400, 15);
    const plat::grimage img = plat::grget(100, 60, 100, 400);
    plat::grput(100, 60, img);
    std::string step;
    t.render(step);
    step.clear();
    plat::grput(100, 60, img);
    plat::grput(96, 60, img);  // into the left half of the same cells
    t.render(step);
    EXPECT_GT(step.size(), 0u);
    EXPECT_LT(step.size(), 2000u);
    EXPECT_EQ(step.find("HELLO"), std::string::npos);
    EXPECT_EQ(step.find("\x1b[5;10H"), std::string::npos);

    // A line through the text: those cells are symbols now.
    plat::grline(72, 72, 111, 72, 15);
    std::string crossed;
    t.render(crossed);
    EXPECT_EQ(crossed.find('E'), std::string::npos);
}

// One pixel unlike the rest of its cell, in the cell's last pixel row and
// column, still makes the cell a symbol.
TEST_F(Termgfxpic, SymbolsSeeOneOddPixelAtTheCornerOfACell)
{
    termgfx t;
    t.rows = 30;
    plat::grpset(639, 15, 12);  // the last pixel of row 1, column 80
    plat::grpset(7, 479, 9);    // the last pixel of row 30, column 1
    std::string out;
    t.render(out);
    // What is written besides control sequences (blanks go as erased runs)
    // is blanks and the two corners.
    std::string shown;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] != '\x1b')
            shown += out[i];
        else
            i = out.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
    }
    const std::string corner = utf8(plat::detail::sextant(32));
    EXPECT_EQ(shown.size() - std::count(shown.begin(), shown.end(), ' '), 2 * corner.size());
    size_t n = 0;
    for (size_t at = out.find(corner); at != std::string::npos; at = out.find(corner, at + 1))
        ++n;
    EXPECT_EQ(n, 2u);
}

// On a 256-colour terminal the symbols take their colours from the fixed
// part of that palette, never from the terminal's own first 16 entries.
TEST_F(Termgfxpic, SymbolsOn256ColoursUseTheFixedEntries)
{
    termgfx t;
    t.colour256 = true;
    plat::grcolor(14);
    plat::grlocate(5, 10);
    plat::grprint("HELLO");
    plat::grline(0, 200, 639, 200, 12);
    std::string out;
    t.render(out);
    EXPECT_NE(out.find("38;5;227"), std::string::npos);  // yellow (255,255,95)
    EXPECT_NE(out.find("38;5;203"), std::string::npos);  // light red (255,95,95)
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
        const size_t end = out.find_first_of("mHJCX", at + 2);
        ASSERT_NE(end, std::string::npos);
        if (out[end] != 'm')
            continue;
        const std::string sgr = out.substr(at + 2, end - at - 2);
        std::vector<int> p;
        for (size_t k = 0; k <= sgr.size();) {
            const size_t semi = std::min(sgr.find(';', k), sgr.size());
            p.push_back(std::atoi(sgr.substr(k, semi - k).c_str()));
            k = semi + 1;
        }
        for (size_t k = 0; k < p.size(); ++k) {
            if (p[k] == 38 || p[k] == 48) {
                ASSERT_LT(k + 2, p.size()) << sgr;
                EXPECT_EQ(p[k + 1], 5) << sgr;
                EXPECT_GE(p[k + 2], 16) << sgr;
                k += 2;
            } else {
                EXPECT_EQ(p[k], 0) << "a colour of the terminal's own 16: " << sgr;
            }
        }
    }
}

// The colours are mapped once for each palette: a palette entry the program
// changes, or another colour depth, shows in the cells sent next.
TEST_F(Termgfxpic, SymbolsFollowAPaletteChangeAndTheDepth)
{
    termgfx t;
    t.rows = 30;
    t.colour256 = true;
    plat::grcolor(14);
    plat::grlocate(5, 10);
    plat::grprint("HELLO");
    std::string out;
    t.render(out);
    ASSERT_NE(out.find("\x1b[38;5;227mHELLO"), std::string::npos);
    plat::grpalette(14, 42L << 16);  // a 6-bit blue of 42: 0x0000AA
    std::string changed;
    t.render(changed);
    EXPECT_NE(changed.find("\x1b[38;5;19mHELLO"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("227"), std::string::npos);
    t.colour256 = false;
    t.truecolor = true;
    plat::grprint("!");
    std::string deeper;
    t.render(deeper);
    EXPECT_NE(deeper.find("38;2;0;0;170"), std::string::npos) << deeper;
    EXPECT_EQ(deeper.find("38;5;"), std::string::npos) << deeper;
}

TEST_F(Termgfxpic, ATerminalWithFewerRowsKeepsTheFirstThreeAndTheLastTwo)
{
    ASSERT_EQ(plat::grscreen(plat::grega), 0);  // 25 text rows
    plat::grlocate(25, 1);
    plat::grprint("Press any key to continue...");
    plat::grlocate(1, 1);
    plat::grprint("top");
    termgfx t;
    t.rows = 24;
    std::string out;
    t.render(out);
    terminalmodel shown(24, 80);  // fails on a move below its last row
    shown.play(out);
    EXPECT_EQ(shown.text(23), "Press any key to continue..." + std::string(52, ' '));
    EXPECT_EQ(shown.text(0).substr(0, 4), "top ");
    // Too narrow: the message instead.
    termgfx narrow;
    narrow.cols = 70;
    std::string msg;
    narrow.render(msg);
    EXPECT_NE(msg.find("needs a terminal of at least 80"), std::string::npos);
}

// A first picture of the screen on `t` shows what `shown` shows.
void expectfirstpicture(termgfx& t, const terminalmodel& shown)
{
    std::string whole;
    t.render(whole);
    terminalmodel fresh(shown.rows, shown.cols);
    fresh.play(whole);
    for (int r = 0; r < shown.rows; ++r)
        for (int c = 0; c < shown.cols; ++c)
            ASSERT_EQ(shown.at(r, c), fresh.at(r, c)) << "row " << r + 1 << ", column " << c + 1;
}

// Frame after frame, the terminal shows after each render what a terminal
// shows after a first picture of the same screen: the cells passed over as
// shown already, the blanks erased, the moves by CR and LF all land where
// they should, on terminals of the picture's rows, of fewer and of more
// rows and columns. A screen all of the clear's black sends nothing more.
TEST_F(Termgfxpic, SymbolsLeaveTheTerminalAsAFirstPictureWould)
{
    {
        termgfx t;
        t.rows = 30;
        std::string out;
        t.render(out);
        ASSERT_NE(out.find("\x1b[2J"), std::string::npos);
        EXPECT_EQ(out.substr(out.find("\x1b[2J") + 4), "");
    }
    struct size {
        int mode, rows, cols;
        bool sextants;
    };
    std::mt19937 rng(11);
    for (const size z : {size{plat::grvga, 30, 80, true}, size{plat::grega, 25, 80, true},
                         size{plat::grega, 24, 80, true}, size{plat::grvga, 40, 100, false}}) {
        SCOPED_TRACE(std::to_string(z.rows) + " x " + std::to_string(z.cols));
        ASSERT_EQ(plat::grscreen(z.mode), 0);
        auto terminal = [&] {
            termgfx t;
            t.rows = z.rows;
            t.cols = z.cols;
            t.sextants = z.sextants;
            t.colour256 = true;
            return t;
        };
        termgfx t = terminal();
        terminalmodel shown(z.rows, z.cols);
        auto x = [&] { return static_cast<double>(rng() % 640); };
        auto y = [&] { return static_cast<double>(rng() % 350); };
        auto colour = [&] { return static_cast<int>(rng() % 16); };
        for (int frame = 0; frame < 40; ++frame) {
            for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
                switch (rng() % 8) {
                case 0: plat::grline(x(), y(), x(), y(), colour()); break;
                case 1: plat::grbox(x(), y(), x(), y(), colour(), rng() % 2 == 0); break;
                case 2: plat::grcircle(x(), y(), 5 + rng() % 200, colour()); break;
                case 3: plat::grpaint(x(), y(), colour(), colour()); break;
                case 4:
                    plat::grcolor(colour());
                    plat::grlocate(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 70));
                    plat::grprint(rng() % 2 ? "Press any key" : "  1  2    3");
                    break;
                case 5: plat::grpalette(colour(), static_cast<long>(rng() % (1 << 18))); break;
                case 6:
                    if (rng() % 4 == 0)
                        plat::grcls();
                    break;
                default: {
                    const plat::grimage img = plat::grget(0, 0, 20 + rng() % 100, 20 + rng() % 100);
                    plat::grput(x() / 2, y() / 2, img);
                    break;
                }
                }
            }
            if (frame % 13 == 7)
                t.invalidate();
            std::string out;
            t.render(out);
            shown.play(out);
            termgfx first = terminal();
            ASSERT_NO_FATAL_FAILURE(expectfirstpicture(first, shown)) << "frame " << frame;
        }
    }
}

// A cell of the same pixels as the one above it shows what that one shows,
// but only that one: here a row between that was not looked at, and a cell
// two rows up of other pixels.
TEST_F(Termgfxpic, SymbolsOfACellLikeTheOneAboveAreThatOnesOnly)
{
    ASSERT_EQ(plat::grscreen(plat::grega), 0);  // cells of 8 x 14
    termgfx t;
    terminalmodel shown(25, 80);
    plat::grline(42, 28, 42, 55, 15);  // column 6, rows 3 and 4 alike
    std::string out;
    t.render(out);
    shown.play(out);
    plat::grline(40, 3, 47, 3, 15);     // row 1, column 6: other pixels
    plat::grline(80, 20, 160, 30, 12);  // rows 2 and 3, columns 11 to 21
    plat::grpset(42, 45, 15);           // row 4, column 6, as it was
    out.clear();
    t.render(out);
    shown.play(out);
    EXPECT_EQ(shown.at(3, 5), shown.at(2, 5));
    EXPECT_NE(shown.at(3, 5), shown.at(0, 5));
    termgfx first;
    ASSERT_NO_FATAL_FAILURE(expectfirstpicture(first, shown));

    // Row 8 made like row 7 where only its own cells changed, and row 7
    // changed elsewhere: what row 8 is to show is its own.
    plat::grline(40, 84, 40, 97, 15);  // row 7, column 6
    out.clear();
    t.render(out);
    shown.play(out);
    plat::grline(40, 98, 40, 111, 15);  // row 8, column 6, as row 7 has it
    plat::grline(200, 84, 207, 84, 9);
    plat::grline(200, 98, 207, 98, 9);  // the same in rows 7 and 8, column 26
    out.clear();
    t.render(out);
    shown.play(out);
    termgfx again;
    expectfirstpicture(again, shown);
}

// Along a line, cells alike the one on their left show what it shows, but
// a cell whose rows changed alike and begin alike and that is still
// another shows its own: next to the first, in the middle, two together
// and the last. In the first row the line is a pixel lower there (in the
// bottom sextants); in the third its last pixel row is of another colour,
// and of the two colours of its pixel rows the one that wins the tie for
// the foreground.
TEST_F(Termgfxpic, SymbolsAlongALineShowWhereItChanges)
{
    ASSERT_EQ(plat::grscreen(plat::grega), 0);  // cells of 8 x 14, sextant rows of 4, 5 and 5 pixels
    const int steps[] = {2, 40, 41, 79};
    auto isstep = [&](int c) { return std::find(std::begin(steps), std::end(steps), c) != std::end(steps); };
    plat::grline(0, 8, 639, 8, 2);
    plat::grline(0, 26 + 14, 639, 26 + 14, 7);
    plat::grline(0, 27 + 14, 639, 27 + 14, 4);
    for (int c : steps) {
        plat::grline(c * 8, 8, c * 8 + 7, 8, 0);
        plat::grline(c * 8, 9, c * 8 + 7, 9, 2);
        plat::grline(c * 8, 27 + 14, c * 8 + 7, 27 + 14, 5);
    }
    termgfx t;
    std::string out;
    t.render(out);
    terminalmodel shown(25, 80);
    shown.play(out);
    std::string line;
    for (int c = 0; c < 80; ++c)
        line += utf8(plat::detail::sextant(isstep(c) ? 16 | 32 : 4 | 8));
    EXPECT_EQ(shown.text(0), line);
    for (int c = 1; c < 80; ++c) {
        EXPECT_EQ(shown.at(2, c).ch, plat::detail::sextant(16 | 32)) << "column " << c + 1;
        EXPECT_EQ(shown.at(2, c).fg != shown.at(2, 0).fg, isstep(c)) << "column " << c + 1;
    }
}

// The colours the cells are shown in stay known through more palettes than
// the cells' words have numbers for: a colour the picture does not show,
// changed again and again, sends nothing, and the cells of a colour changed
// then are the only ones sent again; the colours drawn afterwards show as
// they should.
TEST_F(Termgfxpic, SymbolsKeepTheirColoursThroughManyPalettes)
{
    termgfx t;
    t.rows = 30;
    t.truecolor = true;
    plat::grbox(0, 0, 319, 479, 1, true);
    plat::grbox(320, 0, 639, 479, 2, true);
    plat::grline(0, 200, 639, 200, 4);
    terminalmodel shown(30, 80);
    std::string out;
    t.render(out);
    shown.play(out);
    plat::grpalette(1, 42);  // the first colours shown no longer all of the first numbers
    out.clear();
    t.render(out);
    shown.play(out);
    for (int k = 0; k < 600; ++k) {
        plat::grpalette(3, k * 97 % (1 << 18));  // 600 colours, none of them shown
        std::string none;
        t.render(none);
        ASSERT_EQ(none, "") << "palette " << k;
    }
    plat::grpalette(4, 63);  // the line's colour: its 80 cells again
    std::string line;
    t.render(line);
    shown.play(line);
    EXPECT_LT(line.size(), 80u * 32);
    plat::grbox(8, 300, 100, 340, 0, true);  // colours not shown until now
    plat::grline(8, 400, 100, 400, 5);
    out.clear();
    t.render(out);
    shown.play(out);
    termgfx first;
    first.rows = 30;
    first.truecolor = true;
    expectfirstpicture(first, shown);
}

// A row of text in colours that change from cell to cell goes one colour
// after the other where that is shorter; either way the cursor and the
// colours are known after it, and a cell written later on the same row
// lands where it should.
TEST_F(Termgfxpic, SymbolsOfARowOfManyColoursLeaveTheCursorKnown)
{
    bool passes = false;
    for (int gap = 0; gap < 4; ++gap)
        for (int kinds = 2; kinds <= 4; ++kinds) {
            SCOPED_TRACE("gap " + std::to_string(gap) + ", colours " + std::to_string(kinds));
            ASSERT_EQ(plat::grscreen(plat::grvga), 0);
            termgfx t;
            t.rows = 30;
            t.colour256 = true;
            terminalmodel shown(30, 80);
            for (int c = 1; c <= 40; c += 1 + gap) {
                plat::grcolor(9 + c % kinds);
                plat::grlocate(10, c);
                plat::grprint(c % 3 ? "#" : "o");
            }
            std::string out;
            t.render(out);
            shown.play(out);
            passes = passes || out.find("\r\x1b[") != std::string::npos;  // back along the row
            plat::grcolor(14);
            plat::grlocate(10, 60 + gap);
            plat::grprint("!");
            out.clear();
            t.render(out);
            shown.play(out);
            termgfx first;
            first.rows = 30;
            first.colour256 = true;
            ASSERT_NO_FATAL_FAILURE(expectfirstpicture(first, shown));
        }
    EXPECT_TRUE(passes) << "no row went one colour after the other";
}

// Paints the sixel images of `out` onto a canvas of the picture's size in
// colour indices, each at the cell of the cursor position before it,
// leaving the pixels of no colour's bits as they are. Returns the number of
// images.
int paintsixel(const std::string& out, int cellw, int cellh, int w, int h, std::vector<int>& canvas)
{
    int images = 0, row = 0, col = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out.compare(i, 2, "\x1b[") == 0) {
            size_t j = i + 2;
            int a = 0, b = 0;
            bool second = false;
            while (j < out.size() && (isdigit(out[j]) || out[j] == ';')) {
                if (out[j] == ';')
                    second = true;
                else
                    (second ? b : a) = (second ? b : a) * 10 + (out[j] - '0');
                ++j;
            }
            if (j < out.size() && out[j] == 'H') {
                row = a - 1;
                col = b - 1;
            }
            i = j;
            continue;
        }
        if (out.compare(i, 2, "\x1bP") != 0)
            continue;
        ++images;
        size_t j = out.find('q', i) + 1;
        const size_t end = out.find("\x1b\\", j);
        int x = 0, band = 0, colour = 0;
        const int x0 = col * cellw, y0 = row * cellh;
        while (j < end) {
            const char c = out[j];
            if (c == '"') {
                while (j < end && (out[j] == '"' || out[j] == ';' || isdigit(out[j])))
                    ++j;
                continue;
            }
            if (c == '#') {
                ++j;
                int n = 0;
                while (isdigit(out[j]))
                    n = n * 10 + (out[j++] - '0');
                if (out[j] == ';') {  // a colour definition, not a selection
                    while (j < end && (out[j] == ';' || isdigit(out[j])))
                        ++j;
                    continue;
                }
                colour = n;
                continue;
            }
            if (c == '$') {
                x = 0;
                ++j;
                continue;
            }
            if (c == '-') {
                x = 0;
                band += 6;
                ++j;
                continue;
            }
            int repeat = 1;
            if (c == '!') {
                ++j;
                repeat = 0;
                while (isdigit(out[j]))
                    repeat = repeat * 10 + (out[j++] - '0');
            }
            const int bits = out[j++] - 0x3F;
            for (int r = 0; r < repeat; ++r, ++x)
                for (int k = 0; k < 6; ++k)
                    if (bits & (1 << k)) {
                        const int px = x0 + x, py = y0 + band + k;
                        if (px < w && py < h)
                            canvas[static_cast<size_t>(py) * w + px] = colour;
                    }
        }
        i = end;
    }
    return images;
}

// Decodes onto a fresh canvas, -1 where nothing was drawn.
int decodesixel(const std::string& out, int cellw, int cellh, int w, int h, std::vector<int>& canvas)
{
    canvas.assign(static_cast<size_t>(w) * h, -1);
    return paintsixel(out, cellw, cellh, w, h, canvas);
}

TEST_F(Termgfxpic, SixelDecodesBackToTheScreenAndAMarkerStepIsSmall)
{
    for (int i = 0; i < 30; ++i)
        plat::grline(i * 20, 0, 639 - i * 9, 479, i % 16);
    plat::grcircle(320, 240, 150, 14);
    plat::grpaint(320, 240, 9, 14);
    termgfx t;
    t.kind = plat::detail::gk_sixel;
    t.rows = 31;  // 30 rows of 16 pixels for the picture, the last row left free
    t.cellw = 8;
    t.cellh = 16;
    std::string out;
    t.render(out);
    EXPECT_NE(out.find("\x1bP0;1;0q\"1;1;640;480"), std::string::npos);
    std::vector<int> canvas;
    ASSERT_EQ(decodesixel(out, 8, 16, 640, 480, canvas), 1);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            ASSERT_EQ(canvas[static_cast<size_t>(y) * 640 + x], plat::grpixel(x, y)) << x << "," << y;
    EXPECT_LT(out.size(), 60000u);

    // One step of a dashed marker line: removed at x, drawn at x + 1.
    plat::grview(1, 49, 638, 445);
    plat::grline(300, 60, 300, 440, 11, 0x0FFF);
    const plat::grimage img = plat::grget(300, 60, 300, 440);
    std::string first;
    t.render(first);
    plat::grput(300, 60, img);
    plat::grput(301, 60, img);
    std::string step;
    t.render(step);
    EXPECT_LE(step.size(), 8192u);
    ASSERT_GE(decodesixel(step, 8, 16, 640, 480, canvas), 1);
    int drawn = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int c = canvas[static_cast<size_t>(y) * 640 + x];
            if (c >= 0) {
                ASSERT_EQ(c, plat::grpixel(x, y)) << x << "," << y;
                ++drawn;
            }
        }
    EXPECT_GE(drawn, 381);  // at least the line's own pixels

    // Scaled: a terminal of 10 x 20 pixel cells, 120 x 40, shows 1280 x 960.
    termgfx big;
    big.kind = plat::detail::gk_sixel;
    big.rows = 49;
    big.cols = 128;
    big.cellw = 10;
    big.cellh = 20;
    std::string scaled;
    big.render(scaled);
    EXPECT_NE(scaled.find("\"1;1;1280;960"), std::string::npos);

    // Smaller than the screen (xterm's 6 x 13 cells: 416 x 312), a line of one
    // pixel still shows, as one whole column of its colour.
    plat::grscreen(plat::grvga);
    plat::grline(301, 0, 301, 479, 13);
    termgfx small;
    small.kind = plat::detail::gk_sixel;
    small.cellw = 6;
    small.cellh = 13;
    std::string shrunk;
    small.render(shrunk);
    ASSERT_NE(shrunk.find("\"1;1;416;312"), std::string::npos);
    ASSERT_EQ(decodesixel(shrunk, 6, 13, 416, 312, canvas), 1);
    int column = -1, lines = 0;
    for (int x = 0; x < 416; ++x)
        if (canvas[static_cast<size_t>(100) * 416 + x] == 13) {
            column = x;
            ++lines;
        }
    EXPECT_EQ(lines, 1);
    for (int y = 0; y < 312 && column >= 0; ++y)
        ASSERT_EQ(canvas[static_cast<size_t>(y) * 416 + column], 13) << y;
}

// A plot as the graph draws it: the viewport filled and bordered, grid
// lines, a curve, a menu bar.
void graphlike()
{
    plat::grscreen(plat::grvga);
    plat::grview(1, 49, 638, 445, 1, 11);
    for (int i = 0; i <= 10; ++i)
        plat::grline(1 + i * 63, 49, 1 + i * 63, 445, 8);
    for (int x = 1; x < 630; x += 5)
        plat::grline(x, 200 + (x * 7) % 90, x + 5, 200 + ((x + 5) * 7) % 90, 12);
    plat::grlocate(1, 1);
    plat::grprint(" EXit  Marker  Zoom");
}

// After a first picture only the pixels that differ from the frame sent go,
// in images that leave the others alone: painted over what the terminal
// shows, they give the picture a new terminal would get, at the screen's
// size and shrunk. Writing what is there already sends nothing.
TEST_F(Termgfxpic, SixelSendsOnlyWhatDiffersFromTheFrameSent)
{
    struct size {
        int cellw, cellh, rows, picw, pich;
    };
    for (const size z : {size{8, 16, 31, 640, 480}, size{8, 16, 30, 618, 464}, size{6, 13, 25, 416, 312}}) {
        SCOPED_TRACE(z.picw);
        graphlike();
        auto terminal = [&] {
            termgfx t;
            t.kind = plat::detail::gk_sixel;
            t.rows = z.rows;
            t.cellw = z.cellw;
            t.cellh = z.cellh;
            return t;
        };
        termgfx t = terminal();
        std::string out;
        t.render(out);
        std::vector<int> canvas, want;
        ASSERT_EQ(decodesixel(out, z.cellw, z.cellh, z.picw, z.pich, canvas), 1);
        auto aswhole = [&] {
            termgfx fresh = terminal();
            std::string whole;
            fresh.render(whole);
            decodesixel(whole, z.cellw, z.cellh, z.picw, z.pich, want);
            return canvas == want;
        };

        plat::grlocate(1, 1);
        plat::grprint(" EXit  Marker  Zoom");
        plat::grpset(300, 300, plat::grpixel(300, 300));
        std::string same;
        t.render(same);
        EXPECT_EQ(same, "");

        // Marker steps of a dashed line put by exclusive-or, one pixel each.
        plat::grline(300, 60, 300, 440, 11, 0x0FFF);
        const plat::grimage img = plat::grget(300, 60, 300, 440);
        std::string first;
        t.render(first);
        paintsixel(first, z.cellw, z.cellh, z.picw, z.pich, canvas);
        for (int k = 0; k < 3; ++k) {
            plat::grput(300 + k, 60, img);
            plat::grput(301 + k, 60, img);
            std::string step;
            t.render(step);
            EXPECT_LE(step.size(), 2048u) << k;
            paintsixel(step, z.cellw, z.cellh, z.picw, z.pich, canvas);
            EXPECT_TRUE(aswhole()) << "after step " << k;
        }
        // A text row far from the line: two images, not one over both.
        plat::grlocate(28, 60);
        plat::grprint("12.5");
        plat::grput(303, 60, img);
        std::string apart;
        t.render(apart);
        EXPECT_EQ(paintsixel(apart, z.cellw, z.cellh, z.picw, z.pich, canvas), 2);
        EXPECT_TRUE(aswhole());

        // Another colour for entry 12: its pixels, and only they, again.
        plat::grpalette(12, 63);
        std::string recoloured;
        t.render(recoloured);
        EXPECT_NE(recoloured.find("#12;2;100;0;0"), std::string::npos);
        std::vector<int> painted;
        decodesixel(recoloured, z.cellw, z.cellh, z.picw, z.pich, painted);
        paintsixel(recoloured, z.cellw, z.cellh, z.picw, z.pich, canvas);
        EXPECT_TRUE(aswhole());
        int twelve = 0, others = 0;
        for (size_t i = 0; i < want.size(); ++i) {
            twelve += want[i] == 12;
            others += painted[i] >= 0 && painted[i] != 12;
            if (want[i] == 12) {
                ASSERT_EQ(painted[i], 12) << i;
            }
        }
        EXPECT_GT(twelve, 100);
        EXPECT_EQ(others, 0);
    }
}

// The RGB bytes a kitty command sequence carries, unpacked.
std::vector<uint8_t> kittydata(const std::string& out, std::string& firstkeys)
{
    std::string b64;
    size_t i = 0;
    bool first = true;
    while ((i = out.find("\x1b_G", i)) != std::string::npos) {
        const size_t semi = out.find(';', i), end = out.find("\x1b\\", i);
        if (semi > end) {  // a command without data (the delete)
            i = end;
            continue;
        }
        if (first) {
            firstkeys = out.substr(i + 3, semi - i - 3);
            first = false;
        }
        EXPECT_LE(end - semi - 1, 4096u);
        b64 += out.substr(semi + 1, end - semi - 1);
        i = end;
    }
    std::vector<uint8_t> z;
    auto val = [](char c) {
        return c >= 'A' && c <= 'Z'   ? c - 'A'
               : c >= 'a' && c <= 'z' ? c - 'a' + 26
               : c >= '0' && c <= '9' ? c - '0' + 52
               : c == '+'             ? 62
                                      : 63;
    };
    for (size_t k = 0; k + 3 < b64.size(); k += 4) {
        const uint32_t v = val(b64[k]) << 18 | val(b64[k + 1]) << 12 |
                           (b64[k + 2] == '=' ? 0 : val(b64[k + 2]) << 6) |
                           (b64[k + 3] == '=' ? 0 : val(b64[k + 3]));
        z.push_back(static_cast<uint8_t>(v >> 16));
        if (b64[k + 2] != '=')
            z.push_back(static_cast<uint8_t>(v >> 8));
        if (b64[k + 3] != '=')
            z.push_back(static_cast<uint8_t>(v));
    }
    std::vector<uint8_t> rgb(640 * 480 * 3);
    uLongf len = rgb.size();
    if (uncompress(rgb.data(), &len, z.data(), z.size()) != Z_OK)
        return {};
    rgb.resize(len);
    return rgb;
}

TEST_F(Termgfxpic, KittySendsTheScreenAsImage7AndEditsItInPlace)
{
    plat::grbox(10, 10, 20, 20, 12, true);
    termgfx t;
    t.kind = plat::detail::gk_kitty;
    t.rows = 31;
    std::string out, keys;
    t.render(out);
    const auto rgb = kittydata(out, keys);
    EXPECT_EQ(keys.rfind("a=T,f=24,s=640,v=480,i=7,p=1,c=80,r=30,C=1,q=2,o=z,m=", 0), 0u) << keys;
    ASSERT_EQ(rgb.size(), 640u * 480 * 3);
    EXPECT_EQ(rgb[(15 * 640 + 15) * 3], 255);  // light red: FF5555
    EXPECT_EQ(rgb[(15 * 640 + 15) * 3 + 1], 85);
    EXPECT_EQ(rgb[(5 * 640 + 5) * 3], 0);

    plat::grpset(100, 50, 15);
    std::string step;
    t.render(step);
    const auto one = kittydata(step, keys);
    EXPECT_EQ(keys, "a=f,i=7,r=1,f=24,q=2,x=100,y=50,s=1,v=1,o=z,m=0");
    EXPECT_EQ(one, (std::vector<uint8_t>{255, 255, 255}));
    // A large change goes as edits of one chunk each (kitty 0.26 takes a
    // chunked edit for a new image), bands of rows that together cover it.
    uint32_t noise = 12345;
    for (int y = 100; y < 300; ++y)
        for (int x = 100; x < 400; ++x) {
            noise = noise * 1103515245 + 12345;
            plat::grpset(x, y, static_cast<int>(noise >> 16) & 15);
        }
    std::string big;
    t.render(big);
    int edits = 0, rows = 0;
    for (size_t i = 0; (i = big.find("\x1b_G", i)) != std::string::npos; ++i) {
        ASSERT_EQ(big.compare(i + 3, 4, "a=f,"), 0);
        const size_t semi = big.find(';', i);
        const std::string k = big.substr(i + 3, semi - i - 3);
        EXPECT_NE(k.find(",m=0"), std::string::npos) << k;
        rows += std::stoi(k.substr(k.find(",v=") + 3));
        ++edits;
    }
    EXPECT_GT(edits, 1);
    EXPECT_EQ(rows, 200);

    // Back to the text screen: the image is deleted.
    std::string gone;
    t.leave(gone);
    EXPECT_NE(gone.find("a=d,d=I,i=7"), std::string::npos);
}

// The images of kitty commands painted onto an RGB canvas of the screen's
// size: a=T whole, a=f at its x and y; the chunks of one command joined.
void paintkitty(const std::string& out, std::vector<uint8_t>& canvas)
{
    auto val = [](char c) {
        return c >= 'A' && c <= 'Z'   ? c - 'A'
               : c >= 'a' && c <= 'z' ? c - 'a' + 26
               : c >= '0' && c <= '9' ? c - '0' + 52
               : c == '+'             ? 62
                                      : 63;
    };
    auto key = [](const std::string& k, const char* name) {
        const size_t at = ("," + k).find(std::string(",") + name + "=");
        return at == std::string::npos ? 0 : std::atoi(k.c_str() + at + std::strlen(name) + 1);
    };
    std::string keys, b64;
    for (size_t i = 0; (i = out.find("\x1b_G", i)) != std::string::npos;) {
        const size_t semi = out.find(';', i), end = out.find("\x1b\\", i);
        if (semi > end) {
            i = end;
            continue;
        }
        const std::string k = out.substr(i + 3, semi - i - 3);
        if (k.find("a=") != std::string::npos)
            keys = k;
        b64 += out.substr(semi + 1, end - semi - 1);
        i = end;
        if (k.find("m=1") != std::string::npos)
            continue;
        std::vector<uint8_t> z;
        for (size_t j = 0; j + 3 < b64.size(); j += 4) {
            const uint32_t v = val(b64[j]) << 18 | val(b64[j + 1]) << 12 |
                               (b64[j + 2] == '=' ? 0 : val(b64[j + 2]) << 6) |
                               (b64[j + 3] == '=' ? 0 : val(b64[j + 3]));
            z.push_back(static_cast<uint8_t>(v >> 16));
            if (b64[j + 2] != '=')
                z.push_back(static_cast<uint8_t>(v >> 8));
            if (b64[j + 3] != '=')
                z.push_back(static_cast<uint8_t>(v));
        }
        b64.clear();
        const int x0 = key(keys, "x"), y0 = key(keys, "y"), w = key(keys, "s"), h = key(keys, "v");
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        uLongf len = rgb.size();
        ASSERT_EQ(uncompress(rgb.data(), &len, z.data(), z.size()), Z_OK) << keys;
        ASSERT_EQ(len, rgb.size()) << keys;
        for (int y = 0; y < h; ++y)
            std::memcpy(&canvas[(static_cast<size_t>(y0 + y) * 640 + x0) * 3],
                        &rgb[static_cast<size_t>(y) * w * 3], static_cast<size_t>(w) * 3);
    }
}

TEST_F(Termgfxpic, KittyEditsOnlyWhatDiffersFromTheFrameSent)
{
    graphlike();
    termgfx t;
    t.kind = plat::detail::gk_kitty;
    t.rows = 31;
    std::vector<uint8_t> canvas(640 * 480 * 3);
    auto asscreen = [&] {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                uint8_t r, g, b;
                plat::detail::grrgb(plat::grpixel(x, y), r, g, b);
                const uint8_t* p = &canvas[(static_cast<size_t>(y) * 640 + x) * 3];
                if (p[0] != r || p[1] != g || p[2] != b)
                    return false;
            }
        return true;
    };
    std::string out;
    t.render(out);
    paintkitty(out, canvas);
    ASSERT_TRUE(asscreen());

    plat::grlocate(1, 1);
    plat::grprint(" EXit  Marker  Zoom");
    std::string same;
    t.render(same);
    EXPECT_EQ(same, "");

    plat::grline(300, 60, 300, 440, 11, 0x0FFF);
    const plat::grimage img = plat::grget(300, 60, 300, 440);
    std::string first;
    t.render(first);
    paintkitty(first, canvas);
    plat::grput(300, 60, img);
    plat::grput(301, 60, img);
    plat::grlocate(28, 60);
    plat::grprint("12.5");
    std::string step;
    t.render(step);
    EXPECT_LE(step.size(), 2048u);
    EXPECT_NE(step.find("x=300,y=60,s=2,"), std::string::npos);  // the two columns of the line
    paintkitty(step, canvas);
    EXPECT_TRUE(asscreen());

    plat::grpalette(12, 63);
    std::string recoloured;
    t.render(recoloured);
    EXPECT_EQ(recoloured.find("a=T"), std::string::npos);
    paintkitty(recoloured, canvas);
    EXPECT_TRUE(asscreen());
}

}  // namespace
