// The main screen on the headless front end: its layout cell by cell, the
// menu keys, the fast-mode line, the autotest report and the Exit question.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/mainscreen.h"
#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/frontend_impl.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "tests/support/sim.h"
#include "ui/toolkit.h"

namespace {

namespace fs = std::filesystem;

class MainScreen : public ::testing::Test {
  protected:
    scratch::folder tmp{"main", scratch::inside};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        linkstate = 2;
    }
    // Runs the main screen with the keys; true when it ended through Exit,
    // false when it was left waiting for more keys.
    static bool run(const std::vector<int>& keys)
    {
        plat::keyscript(keys);
        try {
            mainscreen();
            return true;
        } catch (const plat::starved&) {
            return false;
        }
    }
    static std::string at(int row, int col, size_t n) { return plat::vidtext(row).substr(col - 1, n); }
};

TEST_F(MainScreen, LayoutCellByCell)
{
    ASSERT_FALSE(run({}));
    // Frame over the whole screen with the title separator at row 3.
    EXPECT_EQ(plat::vidcell(1, 1).ch, 201);
    EXPECT_EQ(plat::vidcell(3, 1).ch, 204);
    EXPECT_EQ(plat::vidcell(25, 80).ch, 188);
    EXPECT_EQ(plat::vidcell(1, 1).fg, 9);
    EXPECT_EQ(at(2, 3, 25), "QMX7300 : program QMXDESK");
    EXPECT_EQ(plat::vidcell(2, 3).fg, 14);
    EXPECT_EQ(at(2, 47, 32), "KESTRAVO Instruments SA / ARDENZ");
    EXPECT_EQ(plat::vidcell(2, 47).fg, 5);
    EXPECT_EQ(at(5, 38, 6), "status");
    const std::string link = "Communications not open  [RS232-C serial interface]";
    EXPECT_EQ(at(7, 13, link.size()), link);
    EXPECT_EQ(plat::vidcell(7, 13).fg, 4);
    EXPECT_EQ(plat::vidcell(7, 13).bg, 3);

    const struct {
        int row, col;
        const char* label;
        int hotcol;
    } entries[] = {
        {14, 11, "Communications", 11},
        {15, 11, "Channel and Gain selection", 23},
        {16, 11, "Trigger Source mode", 19},
        {17, 11, "Trigger sequence", 11},
        {18, 11, "Data Acquisition", 16},
        {20, 11, "Show/Print data", 16},
        {21, 11, "Save/Load data", 16},
        {22, 11, "Display data", 11},
        {14, 41, "Offset adjustment", 41},
        {15, 41, "Encoder initialization", 41},
        {16, 41, "Motor", 41},
        {17, 41, "Sub commands", 42},
        {18, 41, "Read trigger counter", 41},
        {20, 41, "About QMX", 42},
        {21, 41, "Shell", 42},
        {22, 41, "Exit", 42},
    };
    for (const auto& e : entries) {
        std::string label = e.label;
        EXPECT_EQ(at(e.row, e.col, label.size()), label) << label;
        EXPECT_EQ(plat::vidcell(e.row, e.hotcol).fg, 15) << label;
    }
    // Entry 1 is selected: light grey on black; the others black on grey.
    EXPECT_EQ(plat::vidcell(14, 12).bg, 0);
    EXPECT_EQ(plat::vidcell(15, 12).bg, 7);
    EXPECT_EQ(plat::vidcell(15, 12).fg, 0);
    EXPECT_EQ(at(19, 11, 20), std::string(20, ' '));
    // The menu's shadow.
    EXPECT_EQ(plat::vidcell(24, 20).bg, 0);
}

TEST_F(MainScreen, MenuKeys)
{
    const struct {
        int start;
        std::vector<int> keys;
        int expected;
    } cases[] = {
        {1, {keydown}, 2},   {16, {keytab}, 1},       {1, {keyshifttab}, 16}, {1, {keyup}, 16},
        {3, {keyright}, 11}, {9, {keyright}, 9},      {12, {keyleft}, 4},     {5, {keyleft}, 5},
        {1, {'5', 1059}, 1}, {2, {keyup, keyup}, 16},
    };
    for (const auto& c : cases) {
        plat::keydiscard();
        menuitem = static_cast<int16_t>(c.start);
        ASSERT_FALSE(run(c.keys));
        EXPECT_EQ(menuitem, c.expected) << "from " << c.start;
        static const int rows[17] = {0, 14, 15, 16, 17, 18, 20, 21, 22, 14, 15, 16, 17, 18, 20, 21, 22};
        EXPECT_EQ(plat::vidcell(rows[c.expected], c.expected <= 8 ? 12 : 43).bg, 0)
            << "highlight of " << c.expected;
    }
}

TEST_F(MainScreen, FastModeLine)
{
    header[7] = "CMS,4,100,0 per.: 2[ms] Arra.";
    trsmode = 2;
    fastrepetitive = 10;
    fastincrement = 5;
    timemode = "SSY";
    fastperiod = 12500;
    arranged = 1;
    ASSERT_FALSE(run({}));
    const std::string line = "Fast mode trigger : 10,5,0 per.: 12.5 [ms] Arra.";
    EXPECT_EQ(at(12, 13, line.size()), line);
    fastrepetitive = 1;
    ASSERT_FALSE(run({}));
    EXPECT_EQ(at(12, 13, 59), std::string(59, ' '));
    // The fast-mode line of the data set describes its run, not the
    // settings shown now.
    EXPECT_EQ(header[7], "CMS,4,100,0 per.: 2[ms] Arra.");
}

TEST_F(MainScreen, BlackAndWhitePalette)
{
    colorscreen = 0;
    ASSERT_FALSE(run({}));
    // 1..6 light grey, 9..14 bright white, then 8, 1 and 2 black and 4 white.
    const int shown[16] = {0, 0, 0, 7, 15, 7, 7, 7, 0, 15, 15, 15, 15, 15, 15, 15};
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(plat::vidshown(c), shown[c]) << c;
    EXPECT_EQ(colorbase, 0);
    // Cells keep their colour numbers; only the showing changes.
    EXPECT_EQ(plat::vidcell(2, 3).fg, 14);
    colorscreen = 1;
    ASSERT_FALSE(run({}));
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(plat::vidshown(c), c) << c;
}

TEST_F(MainScreen, AutotestFailureReportedOnce)
{
    // Held from start-up: the first drawing shows it.
    autotestfailed = 1;
    autotestheld = 1;
    plat::keywhen("Autotest failed", {' '});
    ASSERT_FALSE(run({}));
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(autotestfailed, 0);
    EXPECT_EQ(autotestheld, 0);
    EXPECT_EQ(plat::vidtext(12).find("Autotest failed"), std::string::npos);

    // Found by a status read later on, which showed it at once: the main
    // screen only clears the flag.
    autotestfailed = 1;
    ASSERT_FALSE(run({}));
    EXPECT_EQ(autotestfailed, 0);
    EXPECT_EQ(plat::vidtext(12).find("Autotest failed"), std::string::npos);
}

// Whether a fault is the main program's own: 0 while an entry's operation
// runs (left here by a key it never gets), 1 again once it returned.
TEST_F(MainScreen, MainProgramFlagFollowsTheOperations)
{
    plat::keyscript({'b'});
    ASSERT_FALSE(run({}));
    EXPECT_EQ(inmainprogram, 0);
    EXPECT_NE(plat::vidtext(5).find("Selecting menus"), std::string::npos);

    plat::keydiscard();
    plat::keyscript({'b'});
    plat::keywhen("Selecting menus and options", {keyesc});
    ASSERT_FALSE(run({}));
    EXPECT_EQ(inmainprogram, 1);
}

TEST_F(MainScreen, ExitAsksAboutUnsavedData)
{
    datanotsaved = 1;
    // NO: back on the main screen, nothing written.
    ASSERT_FALSE(run({'x', 'n'}));
    EXPECT_FALSE(fs::exists("QMXDESK.INI"));
    EXPECT_EQ(menuitem, 16);
    EXPECT_EQ(at(2, 3, 25), "QMX7300 : program QMXDESK");
    // ENTER on Exit is x; YES writes the settings file and ends.
    EXPECT_TRUE(run({keyenter, 'y'}));
    EXPECT_TRUE(fs::exists("QMXDESK.INI"));
}

// A window closed while the main screen was still drawing: the screen asks
// its Exit question and waits for the answer; NO goes on, a second close asks
// again.
TEST_F(MainScreen, WindowCloseAsksTheExitQuestion)
{
    datanotsaved = 1;
    plat::detail::requestclose();
    ASSERT_TRUE(plat::closerequested());
    plat::keywhen("Last data not saved : exit ?", {'n'});
    ASSERT_FALSE(run({}));
    EXPECT_FALSE(plat::closerequested());
    EXPECT_FALSE(fs::exists("QMXDESK.INI"));
    EXPECT_EQ(at(2, 3, 25), "QMX7300 : program QMXDESK");
    // The next close asks again; YES ends with the settings written.
    plat::detail::requestclose();
    plat::keywhen("Last data not saved : exit ?", {'y'});
    EXPECT_TRUE(run({}));
    EXPECT_TRUE(fs::exists("QMXDESK.INI"));
}

TEST_F(MainScreen, ExitWithoutUnsavedDataAsksNothing)
{
    EXPECT_TRUE(run({'X'}));
    EXPECT_TRUE(fs::exists("QMXDESK.INI"));
}

TEST_F(MainScreen, HotLetterStartsItsEntryAndSelectsIt)
{
    // About QMX (b) opens its box; ESC leaves it and the menu shows entry 14.
    plat::keyscript({'b'});
    plat::keywhen("Selecting menus and options", {keyesc});
    ASSERT_FALSE(run({}));
    EXPECT_EQ(menuitem, 14);
    EXPECT_EQ(plat::vidtext(5).find("Selecting menus"), std::string::npos);
    EXPECT_EQ(plat::vidcell(20, 42).bg, 0);
}

// A line that hung up while the main screen was away (in a dialog): back
// on the main screen the panel's gain read finds it, the operator is told as
// the poll tells, and the panel shows the link as not open.
TEST_F(MainScreen, LinkLostAwayFromThePollIsReported)
{
    simh::sim s = simh::start();
    ASSERT_GT(s.pid, 0);
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    ASSERT_EQ(simh::ctl(s, "hangup").substr(0, 2), "OK");
    plat::keywhen("Communication lost ! some parameters any more valid", {13});
    EXPECT_FALSE(run({}));
    EXPECT_TRUE(plat::keyscriptdone()) << "the loss was never reported";
    EXPECT_EQ(linkstate, 2);
    EXPECT_NE(plat::vidtext(7).find("Communications not open"), std::string::npos) << plat::vidtext(7);
    closecom();
    simh::stop(s);
}

// Why there is no link stands on the bottom row, in the panel's colours,
// until the link works.
TEST_F(MainScreen, WhyThereIsNoLinkOnTheBottomRow)
{
    std::ofstream(dir / "plainfile") << "not a port\n";
    for (const std::string& device : {(dir / "no-such-port").string(), (dir / "plainfile").string()}) {
        comportpath[1] = device;
        linktype = 1;
        comport = 1;
        linkstate = 2;
        ASSERT_NE(opencom(), 0) << device;
        const std::string why = linkreason();
        ASSERT_NE(why.find(device), std::string::npos) << why;
        EXPECT_FALSE(run({}));
        const std::string row = plat::vidtext(24);
        const size_t col = row.find(why);
        ASSERT_NE(col, std::string::npos) << "row 24: " << row;
        EXPECT_EQ(static_cast<int>(col) + 1, centrecol(80, static_cast<int>(why.size())));
        for (int c : {2, static_cast<int>(col) + 1, 79}) {
            EXPECT_EQ(plat::vidcell(24, c).fg, 0) << c;
            EXPECT_EQ(plat::vidcell(24, c).bg, 3) << c;
        }
        EXPECT_EQ(plat::vidcell(24, 1).ch, 186);  // the frame stays
        EXPECT_EQ(plat::vidcell(24, 80).ch, 186);
        plat::keydiscard();
    }

    simh::sim s = simh::start();
    ASSERT_GT(s.pid, 0);
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    drawmain(1);  // (the idle loop would poll the instrument for ever)
    EXPECT_EQ(plat::vidtext(24).find("serial port"), std::string::npos) << plat::vidtext(24);
    EXPECT_EQ(plat::vidcell(24, 20).bg, 0);  // the menu's shadow again
    closecom();
    simh::stop(s);
}

}  // namespace
