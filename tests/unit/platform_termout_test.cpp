// The terminal output: what the renderer writes, replayed on a small model
// of a terminal, must show page 0 as the palette shows it; a full main
// screen stays within 6 KB and one changed cell costs a few bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "platform/frontend.h"
#include "platform/screen.h"
#include "platform/termout.h"

namespace {

using plat::detail::colourdepth;
using plat::detail::depth16;
using plat::detail::depth24;
using plat::detail::depth256;
using plat::detail::termrender;

// The VGA colours as the renderer sends them in 24-bit form.
constexpr unsigned rgbof[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr int pcofansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Just enough of a terminal for what the renderer sends: CUP, CHA, CUF, CUB,
// CUU, CUD, CR, LF, BS, SGR (0, 16 colours, 24-bit), ED 2 and ECH with the
// background colour, a scrolling region (DECSTBM) that LF and RI scroll,
// BEL, UTF-8 text, autowrap off. Its own colours (before any SGR, after SGR 0) are -1: they
// need not be the PC's light grey on black.
constexpr int termown = -1;
struct fauxterm {
    struct glyph {
        char32_t ch = U' ';
        int fg = termown, bg = termown;
    };
    int rows, cols;
    std::vector<glyph> g;
    int r = 0, c = 0, fg = termown, bg = termown, bells = 0;
    int top = 0, bottom = -1;  // scrolling region; -1: none set
    fauxterm(int rr = 25, int cc = 80) : rows(rr), cols(cc), g(static_cast<size_t>(rr * cc)) {}

    static int fromrgb(unsigned v)
    {
        for (int i = 0; i < 16; ++i)
            if (rgbof[i] == v)
                return i;
        ADD_FAILURE() << "colour not in the palette: " << std::hex << v;
        return 0;
    }

    // An entry of the 256-colour palette stands for the PC colour it shows
    // within 10 of each component; entries 0..15 are the terminal's own.
    static int from256(int n)
    {
        if (n < 16 || n > 255) {
            ADD_FAILURE() << "256-colour entry outside the fixed palette: " << n;
            return 0;
        }
        const int level[6] = {0, 95, 135, 175, 215, 255};
        int r, gg, b;
        if (n >= 232)
            r = gg = b = 8 + 10 * (n - 232);
        else
            r = level[(n - 16) / 36], gg = level[(n - 16) / 6 % 6], b = level[(n - 16) % 6];
        for (int i = 0; i < 16; ++i) {
            const int vr = static_cast<int>(rgbof[i] >> 16), vg = static_cast<int>(rgbof[i] >> 8 & 0xFF),
                      vb = static_cast<int>(rgbof[i] & 0xFF);
            if (std::abs(vr - r) <= 10 && std::abs(vg - gg) <= 10 && std::abs(vb - b) <= 10)
                return i;
        }
        ADD_FAILURE() << "256-colour entry " << n << " is none of the 16 colours";
        return 0;
    }

    void sgr(const std::vector<int>& p)
    {
        for (size_t i = 0; i < p.size(); ++i) {
            const int n = p[i];
            if (n == 0)
                fg = bg = termown;
            else if (n >= 30 && n <= 37)
                fg = pcofansi[n - 30];
            else if (n >= 90 && n <= 97)
                fg = 8 + pcofansi[n - 90];
            else if (n >= 40 && n <= 47)
                bg = pcofansi[n - 40];
            else if (n >= 100 && n <= 107)
                bg = 8 + pcofansi[n - 100];
            else if ((n == 38 || n == 48) && i + 4 < p.size() && p[i + 1] == 2) {
                const int v = fromrgb(static_cast<unsigned>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4]));
                (n == 38 ? fg : bg) = v;
                i += 4;
            } else if ((n == 38 || n == 48) && i + 2 < p.size() && p[i + 1] == 5) {
                (n == 38 ? fg : bg) = from256(p[i + 2]);
                i += 2;
            } else
                ADD_FAILURE() << "unexpected SGR " << n;
        }
    }

    void feed(const std::string& s)
    {
        size_t i = 0;
        while (i < s.size()) {
            const auto b = static_cast<unsigned char>(s[i]);
            if (b == 0x1b && i + 1 < s.size() && s[i + 1] == 'M') {
                // Reverse index: on the region's top row the region moves down.
                if (bottom >= 0 && r == top)
                    scroll(-1);
                else {
                    EXPECT_GT(r, 0);
                    --r;
                }
                i += 2;
            } else if (b == 0x1b) {
                ASSERT_LT(i + 1, s.size());
                ASSERT_EQ(s[i + 1], '[');
                size_t j = i + 2;
                std::vector<int> p;
                int cur = -1;
                while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == ';')) {
                    if (s[j] == ';')
                        p.push_back(cur < 0 ? 0 : cur), cur = -1;
                    else
                        cur = (cur < 0 ? 0 : cur) * 10 + (s[j] - '0');
                    ++j;
                }
                if (cur >= 0 || !p.empty())
                    p.push_back(cur < 0 ? 0 : cur);
                ASSERT_LT(j, s.size());
                const char f = s[j];
                auto arg = [&](size_t k, int d) { return k < p.size() && p[k] > 0 ? p[k] : d; };
                if (f == 'H')
                    r = arg(0, 1) - 1, c = arg(1, 1) - 1;
                else if (f == 'C')
                    c = std::min(cols - 1, c + arg(0, 1));
                else if (f == 'D')
                    c = std::max(0, c - arg(0, 1));
                else if (f == 'G')
                    c = std::min(cols, arg(0, 1)) - 1;
                else if (f == 'A')
                    r = std::max(bottom >= 0 && r >= top ? top : 0, r - arg(0, 1));
                else if (f == 'B')
                    r = std::min(bottom >= 0 && r <= bottom ? bottom : rows - 1, r + arg(0, 1));
                else if (f == 'm')
                    sgr(p.empty() ? std::vector<int>{0} : p);
                else if (f == 'r') {
                    top = arg(0, 1) - 1, bottom = arg(1, rows) - 1, r = 0, c = 0;
                    if (top == 0 && bottom == rows - 1)
                        bottom = -1;
                } else if (f == 'J') {
                    EXPECT_EQ(arg(0, 0), 2);
                    for (auto& x : g)
                        x = glyph{U' ', fg, bg};
                } else if (f == 'X') {
                    // Erases n cells from the cursor, which stays.
                    for (int k = c; k < std::min(cols, c + arg(0, 1)); ++k)
                        g[static_cast<size_t>(r * cols + k)] = glyph{U' ', fg, bg};
                } else
                    ADD_FAILURE() << "unexpected sequence final " << f;
                i = j + 1;
            } else if (b == '\r') {
                c = 0, ++i;
            } else if (b == '\n' && bottom >= 0 && r == bottom) {
                scroll(1), ++i;
            } else if (b == '\n') {
                EXPECT_LT(r, rows - 1) << "a line feed on the last row scrolls";
                ++r, ++i;
            } else if (b == '\b') {
                c = std::max(0, c - 1), ++i;
            } else if (b == '\a') {
                ++bells, ++i;
            } else {
                ASSERT_GE(b, 0x20) << "control byte " << int(b);
                char32_t u = b;
                size_t len = 1;
                if (b >= 0xE0)
                    u = b & 0x0F, len = 3;
                else if (b >= 0xC0)
                    u = b & 0x1F, len = 2;
                for (size_t k = 1; k < len; ++k)
                    u = (u << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
                ASSERT_TRUE(r >= 0 && r < rows && c >= 0 && c < cols);
                g[static_cast<size_t>(r * cols + c)] = glyph{u, fg, bg};
                if (c < cols - 1)
                    ++c;  // autowrap off: the last column holds the cursor
                i += len;
            }
        }
    }

    // The region's rows move up (+1) or down (-1); the new row is blank in
    // the current background, as xterm and tmux have it.
    void scroll(int dir)
    {
        const auto row = [&](int k) { return g.begin() + k * cols; };
        if (dir > 0)
            std::copy(row(top + 1), row(bottom + 1), row(top));
        else
            std::copy_backward(row(top), row(bottom), row(bottom + 1));
        std::fill(row(dir > 0 ? bottom : top), row(dir > 0 ? bottom : top) + cols, glyph{U' ', fg, bg});
    }

    std::string text(int row) const
    {
        std::string t;
        for (int k = 0; k < cols; ++k)
            t += static_cast<char>(plat::cp437fromunicode(g[static_cast<size_t>(row * cols + k)].ch));
        return t;
    }
};

// The terminal shows exactly page 0 through the palette (a blank's
// foreground cannot be seen and is not compared).
void expectshows(const fauxterm& t)
{
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const plat::cell want = plat::vidcell(r, c);
            const auto& got = t.g[static_cast<size_t>((r - 1) * t.cols + (c - 1))];
            const char32_t ch = plat::cp437unicode(want.ch);
            ASSERT_EQ(got.ch, ch) << "at " << r << "," << c;
            ASSERT_EQ(got.bg, plat::vidshown(want.bg)) << "at " << r << "," << c;
            if (ch != U' ') {
                ASSERT_EQ(got.fg, plat::vidshown(want.fg)) << "at " << r << "," << c;
            }
        }
}

void box(int top, int bottom, int left, int right, int fg, int bg, bool separator)
{
    const std::string edge(static_cast<size_t>(right - left - 1), '\xCD');
    plat::vidcolor(fg, bg);
    plat::vidlocate(top, left);
    plat::vidprint("\xC9" + edge + "\xBB");
    plat::vidlocate(bottom, left);
    plat::vidprint("\xC8" + edge + "\xBC");
    for (int r = top + 1; r < bottom; ++r) {
        plat::vidlocate(r, left);
        plat::vidprint("\xBA" + std::string(edge.size(), ' ') + "\xBA");
    }
    if (separator) {
        plat::vidlocate(top + 2, left);
        plat::vidprint("\xCC" + edge + "\xB9");
    }
    if (right < 79 && bottom < 24) {
        plat::vidcolor(-1, 0);
        plat::vidlocate(bottom + 1, left + 2);
        plat::vidprint(std::string(static_cast<size_t>(right - left + 1), ' '));
        for (int r = top + 1; r <= bottom + 1; ++r) {
            plat::vidlocate(r, right + 1);
            plat::vidprint("  ");
        }
    }
}

void at(int r, int c, int fg, int bg, const std::string& text)
{
    plat::vidcolor(fg, bg);
    plat::vidlocate(r, c);
    plat::vidprint(text);
}

// A screen as busy as the main screen: frames, a status panel, a menu of 16
// entries with hot letters in another colour.
void drawmainlike()
{
    plat::vidcolor(7, 1);
    plat::vidcls();
    box(1, 25, 1, 80, 9, 1, true);
    at(2, 47, 5, 1, "KESTRAVO Instruments SA / ARDENZ");
    at(2, 3, 14, 1, "QMX7300 : program QMXDESK");
    box(4, 14, 5, 75, 15, 3, true);
    at(5, 38, 15, 3, "status");
    at(7, 13, 4, 3, "Communications not open  [RS232-C COM1]");
    at(8, 13, 0, 3, "Channel A: ON gain 1   Channel B: OFF");
    at(9, 13, 0, 3, "Timer mode, 10 ms        ");
    at(10, 13, 0, 3, "Trigger : 100 x 10 ms                                   ");
    box(13, 23, 8, 71, 0, 7, false);
    const char* labels[] = {" ommunications",
                            "Channel and  ain selection",
                            "Trigger  ource mode",
                            " rigger sequence",
                            "Data  cquisition",
                            "Show/ rint data",
                            "Save/ oad data",
                            " isplay data",
                            " ffset adjustment ",
                            " ncoder initialization",
                            " otor",
                            "S b commands",
                            " ead trigger counter",
                            "A out QMX",
                            "S ell",
                            "E it "};
    const int rows[] = {14, 15, 16, 17, 18, 20, 21, 22};
    for (int e = 0; e < 16; ++e) {
        const int r = rows[e % 8], c = e < 8 ? 11 : 41;
        at(r, c, e == 0 ? 7 : 0, e == 0 ? 0 : 7, labels[e]);
        at(r, c, 15, -1, "C");
    }
}

struct Termout : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::vidpalreset();
    }
    std::string render(termrender& tr, bool bell = false)
    {
        std::string out;
        tr.render(plat::detail::screen().pages[0], plat::detail::screen().palette, bell, out);
        return out;
    }
};

TEST_F(Termout, FullMainScreenWithin6kAndShownExactly)
{
    drawmainlike();
    for (colourdepth depth : {depth16, depth256, depth24}) {
        termrender tr;
        tr.depth = depth;
        fauxterm t;
        const std::string out = render(tr);
        t.feed(out);
        expectshows(t);
        EXPECT_LE(out.size(), 6000u) << "depth " << depth;
        EXPECT_EQ(render(tr), "");  // nothing changed, nothing written
    }
}

TEST_F(Termout, OneChangedCellCostsAFewBytes)
{
    drawmainlike();
    termrender tr;
    fauxterm t;
    t.feed(render(tr));
    at(7, 20, 0, 3, "x");
    const std::string out = render(tr);
    t.feed(out);
    expectshows(t);
    EXPECT_LE(out.size(), 20u);
}

TEST_F(Termout, MovingTheMenuBarIsOneSmallUpdate)
{
    drawmainlike();
    termrender tr;
    tr.depth = depth24;
    fauxterm t;
    t.feed(render(tr));
    at(14, 11, 0, 7, " ommunications");
    at(14, 11, 15, -1, "C");
    at(15, 11, 7, 0, "Channel and  ain selection");
    at(15, 23, 15, -1, "G");
    const std::string out = render(tr);
    t.feed(out);
    expectshows(t);
    EXPECT_LE(out.size(), 300u);
}

// A table of numbered lines inside a frame, as the table view draws it.
void drawtable(int first)
{
    plat::vidcolor(0, 7);
    plat::vidcls();
    box(1, 25, 1, 80, 0, 7, false);
    for (int r = 0; r < 11; ++r) {
        char line[100];
        const int i = first + r;
        std::snprintf(line, sizeof line, "%5d) %10d   %12d   %12d   %12d   %12d ", i, 10 * i,
                      15000 + i * 37 % 900, i * 15400, 37000 + i * 53 % 700, i * 37200);
        at(12 + r, 2, 0, 7, i > 30 ? std::string(78, ' ') : line);
    }
}

TEST_F(Termout, ATableScrolledByALineIsMovedNotRewritten)
{
    drawtable(0);
    termrender tr;
    fauxterm t;
    t.feed(render(tr));
    expectshows(t);
    // Down, down, up, a page, and down into the blank rows at the end.
    for (int first : {1, 2, 1, 11, 21, 22, 23}) {
        drawtable(first);
        const std::string out = render(tr);
        t.feed(out);
        expectshows(t);
        if (first != 11 && first != 21) {
            EXPECT_LE(out.size(), 400u) << "to " << first;
        }
        EXPECT_EQ(render(tr), "");
    }
    // Rows that stay blank are no scroll: nothing is written for them.
    at(3, 2, 0, 7, std::string(78, ' '));
    EXPECT_EQ(render(tr), "");
}

TEST_F(Termout, PaletteRecoloursTheTerminalNotTheCells)
{
    drawmainlike();
    termrender tr;
    fauxterm t;
    t.feed(render(tr));
    const plat::cell before = plat::vidcell(7, 13);
    plat::vidpalette(4, 15);  // red shown as bright white
    plat::vidpalette(3, 7);   // cyan shown as light grey
    t.feed(render(tr));
    EXPECT_EQ(plat::vidcell(7, 13), before);
    expectshows(t);
    EXPECT_EQ(t.g[6 * 80 + 12].fg, 15);
    EXPECT_EQ(t.g[6 * 80 + 12].bg, 7);
    plat::vidpalreset();
    t.feed(render(tr));
    expectshows(t);
}

TEST_F(Termout, RandomChangesStayInStepWithTheTerminal)
{
    for (colourdepth depth : {depth16, depth256, depth24}) {
        std::mt19937 rng(7);
        plat::vidpalreset();
        drawmainlike();
        termrender tr;
        tr.depth = depth;
        fauxterm t;
        t.feed(render(tr));
        for (int step = 0; step < 300; ++step) {
            const int n = 1 + static_cast<int>(rng() % 6);
            for (int k = 0; k < n; ++k) {
                std::string text(1 + rng() % 12, ' ');
                for (char& ch : text)
                    ch = rng() % 3 == 0 ? ' ' : static_cast<char>(rng() % 256);
                at(1 + static_cast<int>(rng() % 25), 1 + static_cast<int>(rng() % 80),
                   static_cast<int>(rng() % 16), static_cast<int>(rng() % 16), text);
            }
            if (rng() % 20 == 0)
                plat::vidpalette(static_cast<int>(rng() % 16), static_cast<int>(rng() % 16));
            if (rng() % 50 == 0)
                tr.invalidate();
            if (rng() % 40 == 0)
                drawmainlike();  // a whole new screen: many cells, many colours
            t.feed(render(tr));
            expectshows(t);
            if (HasFatalFailure())
                return;
        }
    }
}

TEST_F(Termout, TooSmallTerminalGetsAMessageThenAFullRedraw)
{
    drawmainlike();
    termrender tr;
    fauxterm t(30, 100);
    t.feed(render(tr));
    tr.rows = 23;
    tr.cols = 100;
    std::string out = render(tr);
    EXPECT_NE(out.find("QMXDESK needs a terminal of at least 80 x 24 (now 100x23)"), std::string::npos);
    EXPECT_EQ(render(tr), "");  // said once per size
    tr.rows = 24;
    tr.cols = 79;
    EXPECT_NE(render(tr).find("(now 79x24)"), std::string::npos);
    tr.rows = 25;
    tr.cols = 80;
    fauxterm again;
    again.feed(render(tr));
    expectshows(again);
}

// 80 x 24, the size most terminals open with: rows 1 to 24 as on a bigger
// terminal, row 25 never written (a write or a line feed there would scroll).
TEST_F(Termout, A24RowTerminalShowsRows1To24)
{
    for (colourdepth depth : {depth16, depth256, depth24}) {
        drawmainlike();
        termrender tr;
        tr.depth = depth;
        tr.rows = 24;
        fauxterm t(24, 80);
        std::string out = render(tr);
        t.feed(out);
        EXPECT_EQ(out.find("QMXDESK needs"), std::string::npos);
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(t.text(r - 1), plat::vidtext(r)) << "row " << r;
        at(25, 1, 15, 0, "row 25 only");
        EXPECT_EQ(render(tr), "");
        at(24, 3, 15, 0, "row 24");
        at(23, 3, 15, 0, "row 23");
        t.feed(render(tr));
        EXPECT_EQ(t.text(23).substr(2, 6), "row 24");
        EXPECT_EQ(t.text(22).substr(2, 6), "row 23");
        // Grown to 25 rows: row 25 comes in with a full redraw.
        tr.rows = 25;
        fauxterm big;
        big.feed(render(tr));
        expectshows(big);
    }
}

// A bigger terminal (xterm of 100 x 30) shows the screen in its top left
// 80 x 25 cells; what lies beyond them keeps the terminal's own colours,
// blank, through a full redraw and the changes after it.
TEST_F(Termout, CellsBeyondTheScreenKeepTheTerminalsOwnColours)
{
    for (colourdepth depth : {depth16, depth24}) {
        drawmainlike();
        termrender tr;
        tr.depth = depth;
        tr.rows = 30;
        tr.cols = 100;
        fauxterm t(30, 100);
        t.feed(render(tr));
        at(25, 1, 14, 1, "last row");
        t.feed(render(tr));
        expectshows(t);
        int coloured = 0;
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < 100; ++c) {
                const auto& x = t.g[static_cast<size_t>(r * 100 + c)];
                if ((r >= 25 || c >= 80) && (x.ch != U' ' || x.bg != termown))
                    ++coloured;
            }
        EXPECT_EQ(coloured, 0) << "depth " << depth;
    }
}

TEST_F(Termout, BellComesWithTheNextPresent)
{
    drawmainlike();
    termrender tr;
    render(tr);
    EXPECT_EQ(render(tr, true), "\a");
}

TEST(Termoutwhole, FrontEndCountsNoBytesWhenHeadless)
{
    plat::frontstart(plat::fe_headless);
    const long long before = plat::frontbytes();
    plat::vidprint("abc");
    plat::frontpresent();
    EXPECT_EQ(plat::frontbytes(), before);
}

}  // namespace
