// The drift correction on the graph: the slope of the cumulated values
// between the markers and between two averages on straight lines of known
// slope (time data per 1000 units, pulses as they are, a decreasing
// abscissa), the overlap and spacing warnings, the typed rate, and the
// corrected values in the table and the saved file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/datafile.h"
#include "data/table.h"
#include "graph/drift.h"
#include "graph/menu.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "instrument/channel.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "tests/support/graphfixture.h"
#include "tests/support/scratch.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

struct GraphDrift : ::testing::Test {
    void SetUp() override
    {
        graphtest::start();
        line(false);
    }
    // Thirty-one points 10 apart; cumulated A rises 3 per abscissa unit
    // from 7, individual A 30 per point.
    static void line(bool decreasing)
    {
        graphtest::dataset(
            30, [=](int i) { return decreasing ? 300.0 - 10 * i : 10.0 * i; }, [](int) { return 30.0; },
            [=](int i) { return 3 * (decreasing ? 300.0 - 10 * i : 10.0 * i) + 7; });
    }
    static bool flat()
    {
        for (int32_t i = 0; i <= plotcount; ++i)
            if (std::abs(ploty[i] - ploty[0]) > 1e-9)
                return false;
        return true;
    }
};

TEST_F(GraphDrift, SlopeBetweenTheMarkers)
{
    // Time data: 3 per ms is stored as 3000 per second.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter}));
    EXPECT_DOUBLE_EQ(drift[1], 3000);
    EXPECT_TRUE(flat());
    EXPECT_EQ(gtextrow(30).substr(0, 31), "Drift=      3000.0 [10-8Vs/s]  ");
    EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");  // rebuilt with the menu open
    EXPECT_EQ(markerson, 0);                      // hidden again as before

    // Pulses: the slope as it is; the individual plot is corrected too.
    abscissakind = 2;
    drift[1] = 0;
    ASSERT_TRUE(graphtest::opengraph(1, {keyenter, 'd', 'm', keyenter}));
    EXPECT_DOUBLE_EQ(drift[1], 3);
    EXPECT_EQ(gtextrow(30).substr(0, 31), "Drift=       3.000 [10-8Vs/pls]");
    EXPECT_DOUBLE_EQ(ploty[5], 0);

    // An encoder moving backwards measures the same rate.
    line(true);
    drift[1] = 0;
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyright, keyenter}));
    EXPECT_EQ(plotdirection, -1);
    EXPECT_DOUBLE_EQ(drift[1], 3);
    EXPECT_TRUE(flat());
}

// The words of a line, split at blanks.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

TEST_F(GraphDrift, TheTableAndTheSavedFileShowTheCorrectedValues)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter}));
    ASSERT_DOUBLE_EQ(drift[1], 3000);
    // Point 10 at 100 ms: individual 30 less 10 ms of 3, cumulated 307 less
    // 100 ms of 3.
    const std::vector<std::string> row = words(datatext(10, true, true, false));
    ASSERT_GE(row.size(), 4u);
    EXPECT_EQ(row[0], "10)");
    EXPECT_EQ(textnum(row[2]), 0);
    EXPECT_EQ(textnum(row[3]), 7);

    const scratch::folder tmp("drift");
    const std::filesystem::path& folder = tmp.path();
    datadir = folder.string() + "/";
    datafilename = "DRIFT.DAT";
    plat::keywhen("File DRIFT.DAT saved", {keyenter});
    ASSERT_EQ(savedata(), 0);
    std::ifstream in(folder / "DRIFT.DAT");
    std::string line;
    bool found = false;
    while (std::getline(in, line)) {
        const std::vector<std::string> w = words(line);
        if (w.size() >= 4 && w[0] == "10)") {
            found = true;
            EXPECT_EQ(textnum(w[2]), 0) << line;
            EXPECT_EQ(textnum(w[3]), 7) << line;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(GraphDrift, MarkersThatOverlapAreRefused)
{
    markera = markerb = 5;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 67),
              "Warning : markers overlap !            PRESS ANY KEY TO CONTINUE...");
    EXPECT_DOUBLE_EQ(drift[1], 0);
    // Any key, and the marker mode goes on; ESC, ESC: nothing changed.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter, 'q', keyesc, keyesc}));
    EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");
    EXPECT_DOUBLE_EQ(drift[1], 0);

    // Two points at one abscissa are no slope either.
    abscissa[6] = abscissa[5];
    markera = 5;
    markerb = 6;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 27), "Warning : markers overlap !");
    EXPECT_DOUBLE_EQ(drift[1], 0);
}

TEST_F(GraphDrift, SlopeBetweenTwoAverages)
{
    // First average over 1..29 (middle 150), then A one point on: 2..29
    // (middle 155).
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 35), "Move markers to measure the second ");
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter, keyright, keyenter}));
    EXPECT_DOUBLE_EQ(drift[1], 3000);
    EXPECT_TRUE(flat());

    // Both averages at one place: the warning, and the second is asked again.
    drift[1] = 0;
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter, keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 68),
              "Warning : markers overlap !             PRESS ANY KEY TO CONTINUE...");
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter, keyenter, ' '}));
    EXPECT_EQ(gtextrow(1).substr(0, 35), "Move markers to measure the second ");
    EXPECT_DOUBLE_EQ(drift[1], 0);

    // "M" ends the selection with the rate unchanged and a rebuilt picture.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', 'm'}));
    EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");
    EXPECT_DOUBLE_EQ(drift[1], 0);

    // Unequal steps inside a stretch: that average is measured again.
    abscissa[10] += 3;
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 64), "Average on data not equidistant!    PRESS ANY KEY TO CONTINUE...");
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'a', keyenter, ' '}));
    EXPECT_EQ(gtextrow(1).substr(0, 34), "Move markers to measure the first ");
}

TEST_F(GraphDrift, TypedRate)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd'}));
    EXPECT_EQ(gtextrow(1).substr(0, 51), "Marker  two_Averages   Manual entry [10-8V.s/s] : _");
    EXPECT_EQ(gtextrow(1).substr(73, 6), "Cancel");

    const struct {
        std::vector<int> keys;
        double rate;
    } rows[] = {
        {{'1', '2', '.', '5', keyenter}, 12.5},  // time data: stored as typed
        {{'0', keyenter}, 0},                    // no correction
        {{'1', '-', keyenter}, 1},               // a sign only first
        {{'-', '2', keyenter}, -2},
        {{'5', keybackspace, keyenter}, 0},  // emptied: 0
        {{'5', keybackspace, keybackspace, '7', keyenter}, 7},
        {{'4', 'm', 'a', '2', keyenter}, 42},                        // M and A are ignored
        {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 123456789},  // full at nine
        {{'+', '.', keyenter}, 0},
    };
    for (const auto& r : rows) {
        drift[1] = 99;
        std::vector<int> keys = {keyenter, 'd'};
        keys.insert(keys.end(), r.keys.begin(), r.keys.end());
        ASSERT_TRUE(graphtest::opengraph(2, keys));
        EXPECT_DOUBLE_EQ(drift[1], r.rate) << r.keys.size();
        EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");
    }
    // C or ESC cancel: nothing stored, the menu bar again.
    for (int cancel : {static_cast<int>('c'), keyesc}) {
        drift[1] = 99;
        ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', '3', cancel}));
        EXPECT_DOUBLE_EQ(drift[1], 99);
        EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");
    }
    // While typing, the entry stands at column 51 with its cursor.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', '-', '1', '.'}));
    EXPECT_EQ(gtextrow(1).substr(50, 5), "-1._ ");
    EXPECT_EQ(gtextrow(1).substr(0, 21), std::string(21, ' '));
}

// Fast-mode data are in microseconds: the rate kept is per 1000 of them (per
// ms), the graph shows it and takes it per second, as the table does.
TEST_F(GraphDrift, MicrosecondDataShowAndTakeTheRatePerSecond)
{
    abscissaus = 1;
    // 3 per us is 3000 per 1000 us, 3000000 per second.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', 'm', keyenter}));
    EXPECT_DOUBLE_EQ(drift[1], 3000);
    EXPECT_TRUE(flat());
    EXPECT_EQ(gtextrow(30).substr(0, 31), "Drift=   3000000.0 [10-8Vs/s]  ");
    EXPECT_EQ(textcha(3), "Drift =  3000000 * 10-8 Vs/s");

    drift[1] = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'd', '3', '0', '0', '0', '0', '0', '0', keyenter}));
    EXPECT_DOUBLE_EQ(drift[1], 3000);
    EXPECT_TRUE(flat());
    EXPECT_EQ(gtextrow(30).substr(0, 31), "Drift=   3000000.0 [10-8Vs/s]  ");
}

TEST_F(GraphDrift, NoMemoryForTheRebuiltCurveClosesTheGraph)
{
    // The message box comes on the text screen, and the graph closes.
    plat::keyscript({keyenter, 'd', '5', keyenter});
    plat::keywhen("Not enough memory available", {keyenter});
    curvesel = 2;
    inputcurve();
    curvetype = "CY";
    memorybudget = 100;  // 31 points need 372 bytes
    qmxgraph();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(plotcount, -1);
    EXPECT_DOUBLE_EQ(drift[1], 5);
    EXPECT_EQ(plat::grmode(), plat::grtextmode);
}

TEST_F(GraphDrift, TypedTextsThatAreNoRate)
{
    double rate = 1;
    EXPECT_TRUE(typedrate("", rate));
    EXPECT_EQ(rate, 0);
    EXPECT_TRUE(typedrate("-", rate));
    EXPECT_EQ(rate, 0);
    EXPECT_TRUE(typedrate("1.5.2", rate));
    EXPECT_EQ(rate, 1.5);
    EXPECT_FALSE(typedrate("1e999", rate));
}

}  // namespace
