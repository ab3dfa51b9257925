// The way into the graph and its key reading: the Data display dialog with
// the items the data set offers, "No data", the graph opened and left; the
// graph's key letters, dropped type-ahead and the arrow acceleration; the
// menu bar.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "graph/datadisplay.h"
#include "graph/keys.h"
#include "graph/menu.h"
#include "graph/plotverbs.h"
#include "instrument/fastmode.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/graphfixture.h"
#include "ui/toolkit.h"

namespace {

struct GraphMenu : ::testing::Test {
    void SetUp() override
    {
        graphtest::start();
        graphtest::dataset(
            10, [](int i) { return 10.0 * i; }, [](int) { return 1.0; }, [](int i) { return 1.0 * i; });
    }
    // Runs the dialog until it waits for a key nobody scripted.
    static bool dialog(const std::vector<int>& keys)
    {
        plat::keyscript(keys);
        try {
            maingraph();
        } catch (const plat::starved&) {
            return true;
        }
        return false;
    }
    static bool selected(int row) { return plat::vidcell(row, 23).bg == 0; }
};

TEST_F(GraphMenu, KeyLettersInEitherCaseAndTheSpecialKeys)
{
    const char* const menu = "/\x87~XMZDrAGBC \xae\xaf\xc1\xc2";
    const struct {
        int key, result;
    } rows[] = {{'r', 8},  {'R', 8},      {'x', 4},       {'b', 11},   {keyenter, 2}, {keyesc, 3},
                {' ', 13}, {keyleft, 14}, {keyright, 15}, {keyup, 16}, {keydown, 17}, {'/', 1}};
    for (const auto& r : rows) {
        plat::keyscript({r.key});
        EXPECT_EQ(choiceinmenu(menu), r.result) << r.key;
    }
    // Keys outside the string are passed over.
    plat::keyscript({'q', keypgup, '7', 'm'});
    EXPECT_EQ(choiceinmenu(menu), 5);
    plat::keyscript({keypgdn});
    EXPECT_EQ(choiceinmenu("\x87~C \xae\xaf\xc1\xc2\xd0\xd2ZYP"), 10);
}

TEST_F(GraphMenu, KeysTypedAheadAreDropped)
{
    plat::keyahead({keyright, keyright, keyright, 'x'});
    plat::keyscript({'m'});
    EXPECT_EQ(choiceinmenu("XM\xaf"), 3);
    EXPECT_EQ(choiceinmenu("XM\xaf"), 2);
}

TEST_F(GraphMenu, HeldArrowSpeedsUpAndRestarts)
{
    repeatwindow = 0.3f;
    double t = 1000;
    std::vector<int> steps;
    for (int i = 0; i < 52; ++i) {
        keyrepeat(77, t);
        steps.push_back(arrowstep);
        t += 0.1;
    }
    EXPECT_EQ(steps[0], 1);
    EXPECT_EQ(steps[1], 3);
    EXPECT_EQ(steps[2], 5);
    EXPECT_EQ(steps[49], 99);
    EXPECT_EQ(steps[50], 100);
    EXPECT_EQ(steps[51], 100);
    keyrepeat(77, t + 0.31);  // a pause
    EXPECT_EQ(arrowstep, 1);
    keyrepeat(77, t + 0.4);
    EXPECT_EQ(arrowstep, 3);
    keyrepeat(75, t + 0.5);  // the other arrow
    EXPECT_EQ(arrowstep, 1);
}

TEST_F(GraphMenu, DialogOffersTheChannelsOfTheData)
{
    ASSERT_TRUE(dialog({}));
    EXPECT_EQ(plat::vidtext(11).substr(29, 12), "Data display");
    EXPECT_EQ(plat::vidtext(14).substr(19, 32), " 1  Individual values channel A ");
    EXPECT_EQ(plat::vidtext(17).substr(19, 32), " 4  Cumulated values  channel B ");
    EXPECT_EQ(plat::vidtext(18).substr(19, 32), std::string(32, ' '));  // no fast mode
    EXPECT_EQ(plat::vidtext(20).substr(22, 26), "< OK >          < Cancel >");
    EXPECT_TRUE(selected(14));

    // Channel A off: items 3 and 4 only, the selection wraps between them and
    // "1" is ignored.
    header[3] = "Channel A : OFF";
    ASSERT_TRUE(dialog({keydown}));
    EXPECT_EQ(plat::vidtext(14).substr(19, 32), std::string(32, ' '));
    EXPECT_TRUE(selected(17));
    ASSERT_TRUE(dialog({keydown, keydown, '1'}));
    EXPECT_TRUE(selected(16));
    EXPECT_EQ(plat::grmode(), plat::grtextmode);
}

TEST_F(GraphMenu, NoDataClosesTheDialog)
{
    pointcount = 0;
    plat::keyscript({'2'});
    plat::keywhen("No data", {keyenter});
    EXPECT_FALSE(dialog({}));
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(GraphMenu, ValuesThatCannotBePlottedAreRefusedWithAMessage)
{
    chana[4][2] = 1e308;
    chana[5][2] = -1e308;
    plat::keyscript({'2'});
    plat::keywhen("Values too large to be plotted", {keyenter});
    ASSERT_TRUE(dialog({}));
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(plat::grmode(), plat::grtextmode);  // the graph never opened
    EXPECT_EQ(plat::vidtext(11).substr(29, 12), "Data display");
}

TEST_F(GraphMenu, GraphOpensFromTheDialogAndComesBack)
{
    // "2" opens the graph at once; ESC leaves it, ENTER on OK opens item 2
    // again, X from its menu leaves, ESC leaves the dialog.
    EXPECT_FALSE(dialog({'2', keyesc, keyenter, keyenter, 'x', keyesc}));
    EXPECT_EQ(curvesel, 2);
    EXPECT_EQ(plat::grmode(), plat::grtextmode);
    EXPECT_EQ(plat::vidtext(11).substr(29, 12), "Data display");
    EXPECT_EQ(plat::vidcell(1, 1).bg, 1);  // redrawn on a cleared blue screen
}

TEST_F(GraphMenu, RearrangingIsOfferedInFastModeOnly)
{
    trsmode = 2;
    fastrepetitive = 2;
    // Data of a run outside fast mode are never interleaved, whatever mode
    // is set now: the item is not offered.
    graphtest::dataset(
        9, [](int i) { return 10.0 * i; }, [](int) { return 1.0; }, [](int i) { return 1.0 * i; });
    abscissaus = 0;
    ASSERT_TRUE(dialog({'5'}));
    EXPECT_EQ(arranged, 0);
    EXPECT_EQ(plat::vidtext(18).substr(19, 32), std::string(32, ' '));

    // A fast-mode run's microseconds, but the repetitions were changed since:
    // interleaving by the new ones would scramble the points.
    abscissaus = 1;
    header[7] = "CMS,3,0,0 per.: 0[ms] Not arr.";
    ASSERT_TRUE(dialog({'5'}));
    EXPECT_EQ(arranged, 0);

    header[7] = fastheaderline(0);  // the settings of the run
    plat::keyscript({'5'});
    plat::keywhen(" Data arranged ", {keyenter});
    ASSERT_TRUE(dialog({}));
    EXPECT_EQ(arranged, 1);
    EXPECT_EQ(plat::vidtext(18).substr(19, 32), " 5  Rearrange the data          ");
    EXPECT_TRUE(selected(18));
}

TEST_F(GraphMenu, MenuBarAndReopening)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 48), "EXit  Marker  Zoom  Drift  Cross  Grid  B-W/Col ");
    EXPECT_EQ(gtextrow(1).substr(73, 6), "Cancel");
    // With the markers on the menu offers the average too.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm'}));
    EXPECT_EQ(gtextrow(1).substr(49, 7), "Average");
    EXPECT_EQ(gtextrow(30).substr(32, 47), "Arrows to move, SPACE-BAR to toogle the Markers");
    // Cancel closes the menu and brings the prompt and the first line back.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', 'c'}));
    EXPECT_EQ(gtextrow(1).substr(0, 14), "File: UNTITLED");
    EXPECT_EQ(gtextrow(30).substr(57, 22), "Press \x1b\xd9 for the Menu.");

    // Leaving and opening again: the whole data, menu closed, markers off.
    EXPECT_FALSE(graphtest::opengraph(2, {keyenter, 'm', 'x'}));
    EXPECT_EQ(markerson, 0);
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 10);
    EXPECT_EQ(markerson, 0);
    EXPECT_EQ(gtextrow(29), std::string(80, ' '));
}

}  // namespace
