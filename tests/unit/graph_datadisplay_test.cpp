// The Data display dialog: the items the data set offers, "No data", values
// that cannot be plotted, the graph opened and left, the rearrangement of
// fast-mode data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/globals.h"
#include "graph/datadisplay.h"
#include "instrument/fastmode.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/graphfixture.h"
#include "ui/toolkit.h"

namespace {

struct DataDisplay : ::testing::Test {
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

TEST_F(DataDisplay, DialogOffersTheChannelsOfTheData)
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

TEST_F(DataDisplay, NoDataClosesTheDialog)
{
    pointcount = 0;
    plat::keyscript({'2'});
    plat::keywhen("No data", {keyenter});
    EXPECT_FALSE(dialog({}));
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(DataDisplay, ValuesThatCannotBePlottedAreRefusedWithAMessage)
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

TEST_F(DataDisplay, GraphOpensFromTheDialogAndComesBack)
{
    // "2" opens the graph at once; ESC leaves it, ENTER on OK opens item 2
    // again, X from its menu leaves, ESC leaves the dialog.
    EXPECT_FALSE(dialog({'2', keyesc, keyenter, keyenter, 'x', keyesc}));
    EXPECT_EQ(curvesel, 2);
    EXPECT_EQ(plat::grmode(), plat::grtextmode);
    EXPECT_EQ(plat::vidtext(11).substr(29, 12), "Data display");
    EXPECT_EQ(plat::vidcell(1, 1).bg, 1);  // redrawn on a cleared blue screen
}

TEST_F(DataDisplay, RearrangingIsOfferedInFastModeOnly)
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

}  // namespace
