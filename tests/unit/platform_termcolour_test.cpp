// How the terminal is made to show the PC's colours: the depth chosen from
// COLORTERM, the terminfo entry and the TERM name; the nearest 256-colour
// entries; the palette sequences of a 16-colour terminal.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/termcolour.h"
#include "tests/support/envset.h"
#include "tests/support/scratch.h"

namespace {

using namespace plat::detail;

TEST(Termcolour, DepthFromColortermTerminfoAndTheName)
{
    // A terminfo entry of our own with the RGB flag, compiled by tic into a
    // private terminfo folder.
    namespace fs = std::filesystem;
    const scratch::folder tmp("terminfo");
    const fs::path& dir = tmp.path();
    const fs::path src = dir / "rgb.src";
    FILE* f = std::fopen(src.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("qmx-rgb|a direct-colour test terminal,\n\tRGB, use=xterm-256color,\n"
               "qmx-tc|a terminal with the older flag,\n\tTc, use=xterm,\n",
               f);
    std::fclose(f);
    const std::string tic = "tic -x -o '" + dir.string() + "' '" + src.string() + "' 2>&1";
    ASSERT_EQ(std::system(tic.c_str()), 0) << "tic could not compile the test entries";
    envset terminfo("TERMINFO", dir.c_str());

    const struct {
        const char* colorterm;
        const char* term;
        colourdepth want;
    } cases[] = {
        {"truecolor", "xterm", depth24},
        {"24bit", "vt100", depth24},
        {"TrueColor", "xterm", depth24},
        {nullptr, "qmx-rgb", depth24},  // terminfo RGB
        {nullptr, "qmx-tc", depth24},   // terminfo Tc
        {nullptr, "xterm-256color", depth256},
        {nullptr, "tmux-256color", depth256},
        {"yes", "xterm-256color", depth256},           // COLORTERM without a depth says nothing
        {nullptr, "no-such-term-256color", depth256},  // no entry: the name tells
        {nullptr, "xterm", depth16},
        {nullptr, "vt100", depth16},
        {nullptr, "no-such-term", depth16},
        {nullptr, nullptr, depth16},
    };
    for (const auto& c : cases) {
        envset ct("COLORTERM", c.colorterm);
        envset term("TERM", c.term);
        EXPECT_EQ(terminaldepth(), c.want)
            << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
    }
}

TEST(Termcolour, Nearest256EntriesAreWithin10OfEachComponent)
{
    for (int pc = 0; pc < 16; ++pc) {
        const int e = nearest256(pc);
        ASSERT_GE(e, 16) << pc;  // the terminal's own 16 entries are what we cannot trust
        ASSERT_LE(e, 255) << pc;
        const uint32_t got = rgbof256(e), want = pcrgb[pc];
        for (int shift : {16, 8, 0})
            EXPECT_LE(
                std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)),
                10)
                << "PC colour " << pc << " as entry " << e;
    }
    EXPECT_EQ(rgbof256(248), 0xA8A8A8u);                  // the grey ramp: 8 + 10 n
    EXPECT_EQ(rgbof256(16 + 36 * 3 + 6 * 1), 0xAF5F00u);  // the cube: 0, 95, 135, 175, 215, 255
    EXPECT_EQ(nearest256(7), 248);
}

// Against the first entry of least distance over all 240: channel values on
// a coarse grid plus the midpoints between cube levels and the grey values,
// where ties between entries fall.
TEST(Termcolour, Nearest256OfAnyColourIsTheFirstOfLeastDistance)
{
    std::vector<int> values;
    for (int v = 0; v < 256; v += 5)
        values.push_back(v);
    for (int v : {47, 48, 115, 155, 195, 235, 8, 58, 98, 128, 138, 238})
        values.push_back(v);
    const auto dist = [](uint32_t a, uint32_t b) {
        long d = 0;
        for (int shift : {16, 8, 0}) {
            const long x = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
            d += x * x;
        }
        return d;
    };
    // And every grey and near-grey, whose nearest entry is on the grey ramp
    // or a tie between two of its steps.
    std::vector<uint32_t> colours;
    for (int r : values)
        for (int g : values)
            for (int b : values)
                colours.push_back(static_cast<uint32_t>(r << 16 | g << 8 | b));
    for (int v = 0; v < 256; ++v)
        for (int d : {0, 1, 2, 3})
            colours.push_back(
                static_cast<uint32_t>(v << 16 | std::min(255, v + d) << 8 | std::max(0, v - d / 2)));
    int wrong = 0;
    for (const uint32_t rgb : colours) {
        int want = 16;
        for (int e = 17; e < 256; ++e)
            if (dist(rgbof256(e), rgb) < dist(rgbof256(want), rgb))
                want = e;
        const int got = nearest256rgb(rgb);
        if (got != want && ++wrong <= 10)
            ADD_FAILURE() << std::hex << rgb << std::dec << ": " << got << " for " << want;
    }
    EXPECT_EQ(wrong, 0);
}

// The SGR colour a picture's cell is given at each depth: any 0xRRGGBB, as
// a palette entry changed by the program may be.
TEST(Termcolour, SgrColoursAtEachDepth)
{
    struct row {
        uint32_t rgb;
        colourdepth depth;
        long value;
        const char *fore, *back;
    };
    const row rows[] = {
        {0xAA5500, depth24, 0xAA5500, "38;2;170;85;0", "48;2;170;85;0"},
        {0xAA5500, depth256, 130, "38;5;130", "48;5;130"},
        {0xAA5500, depth16, 3, "33", "43"},    // PC brown is ANSI 3
        {0x5555FF, depth16, 12, "94", "104"},  // PC light blue is ANSI bright 4
        {0x600000, depth16, 1, "31", "41"},    // a dark red nearest to the PC's red
        {0x000000, depth256, 16, "38;5;16", "48;5;16"},
        {0xFFFFFF, depth16, 15, "97", "107"},
    };
    for (const row& r : rows) {
        EXPECT_EQ(sgrcolour(r.rgb, r.depth), r.value) << std::hex << r.rgb << " at " << r.depth;
        std::string fore, back;
        sgrparams(r.value, r.depth, false, fore);
        sgrparams(r.value, r.depth, true, back);
        EXPECT_EQ(fore, r.fore);
        EXPECT_EQ(back, r.back);
    }
    for (int pc = 0; pc < 16; ++pc) {
        EXPECT_EQ(nearestansi(pcrgb[pc]), ansiofpc(pc)) << pc;
        EXPECT_EQ(sgrcolour(pcrgb[pc], depth256), nearest256(pc)) << pc;
    }
}

TEST(Termcolour, PaletteSequenceSetsEachAnsiEntryToThePcColourItShows)
{
    const std::string s = paletteset();
    ASSERT_EQ(s.rfind("\x1b]4;", 0), 0u);
    ASSERT_EQ(s.substr(s.size() - 2), "\x1b\\");
    for (const char* entry :
         {";0;rgb:00/00/00;", ";1;rgb:aa/00/00;", ";3;rgb:aa/55/00;", ";4;rgb:00/00/aa;", ";7;rgb:aa/aa/aa;",
          ";8;rgb:55/55/55;", ";12;rgb:55/55/ff;", ";15;rgb:ff/ff/ff\x1b"})
        EXPECT_NE(s.find(entry), std::string::npos) << entry;
    EXPECT_EQ(std::string(paletteputback), "\x1b]104\x1b\\");

    envset console("TERM", "linux");
    EXPECT_FALSE(setspalette());
    envset xterm("TERM", "xterm");
    EXPECT_TRUE(setspalette());
}

}  // namespace
