// Markers, zoom and averages: the sums and formats of an average, the scan
// for the limits of a zoom, the zoom keys with their refusals, the marker
// line row, and a key storm after which the picture is exactly as before.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/globals.h"
#include "graph/keys.h"
#include "graph/marker.h"
#include "graph/menu.h"
#include "graph/plotverbs.h"
#include "platform/frontend_impl.h"
#include "platform/keyboard.h"
#include "tests/support/graphfixture.h"
#include "ui/toolkit.h"

namespace {

struct GraphMarker : ::testing::Test {
    void SetUp() override
    {
        graphtest::start();
        // Thirty-one points 10 apart; cumulated A a parabola.
        graphtest::dataset(
            30, [](int i) { return 10.0 * i; }, [](int i) { return 2.0 * i; },
            [](int i) { return 1.0 * i * i; });
    }
    // Plot arrays set by hand.
    static void plot(const std::vector<int32_t>& x, const std::vector<double>& y)
    {
        plotx = x;
        ploty = y;
        plotcount = static_cast<int32_t>(x.size()) - 1;
    }
    static bool beeped()
    {
        const bool b = plat::detail::screen().bell;
        plat::detail::screen().bell = false;
        return b;
    }
};

TEST_F(GraphMarker, AverageOfOnePointAndOfKnownValues)
{
    plot({0, 10, 20, 30, 40, 50, 60, 70, 80}, {0, 2, 4, 4, 4, 5, 5, 7, 9});
    EXPECT_TRUE(averagesums(3, 3));
    EXPECT_EQ(avgcount, 1);
    EXPECT_EQ(avgmean, 4);
    EXPECT_EQ(avgstd, 0);
    EXPECT_EQ(averagetext(true), "Y Avg =         4.0 \xf1         0.0    (N=    1)");

    // 2 4 4 4 5 5 7 9: mean 5, sum of squares about the mean 32 over 7.
    EXPECT_TRUE(averagesums(1, 8));
    EXPECT_EQ(avgcount, 8);
    EXPECT_DOUBLE_EQ(avgmean, 5);
    EXPECT_FLOAT_EQ(avgstd, static_cast<float>(std::sqrt(32.0 / 7)));
    EXPECT_EQ(averagetext(true), "Y Avg =         5.0 \xf1         2.1    (N=    8)");
}

TEST_F(GraphMarker, UnequalStepsGiveTheParenthesisedForm)
{
    plot({0, 10, 20, 31, 40}, {1, 1, 1, 1, 1});
    EXPECT_TRUE(averagesums(0, 2));
    EXPECT_FALSE(averagesums(1, 3));
    EXPECT_FALSE(averagesums(0, 4));
    EXPECT_EQ(averagetext(false), "Y Avg=(         1.0) \xf1(         0.0)  (N=    5)");
}

TEST_F(GraphMarker, AverageFormatsSwitchAtTenCharacters)
{
    avgcount = 3;
    avgmean = 123456789.25;  // " 123456789": ten characters
    avgstd = 2.5f;
    EXPECT_EQ(averagetext(true), "Y Avg = 123456789.2 \xf1         2.5    (N=    3)");
    avgmean = 1234567890.0;  // eleven: the exponent forms
    EXPECT_EQ(averagetext(true), "Y Avg = 1.23456789E+09 \xf1 2.50E+00    (N=    3)");
    avgmean = 5;
    avgstd = 3.0e9f;  // a mean that fits, a deviation that does not
    EXPECT_EQ(averagetext(true), "Y Avg =         5.0 \xf1 3.00E+09       (N=    3)");
}

TEST_F(GraphMarker, DeviationOfEqualValuesIsZeroNeverNegative)
{
    for (double v : {0.1, 1e8 + 0.1, -3.3, 123.456, 7e-5}) {
        plot({0, 1, 2, 3, 4, 5, 6}, std::vector<double>(7, v));
        averagesums(0, 6);
        EXPECT_GE(avgstd, 0) << v;
        EXPECT_LT(avgstd, 1e-6 * (1 + std::fabs(v))) << v;
    }
}

TEST_F(GraphMarker, ScanForTheLimitsOfANewView)
{
    plot({0, 10, 20, 30, 40}, {0, 0, 0, 0, 0});
    const struct {
        double a, b;
        int first, last;
    } rows[] = {
        {15, 25, 1, 3}, {25, 15, 1, 3},  // either cursor may be the left one
        {10, 30, 1, 3}, {-5, 35, 0, 4},  // left of every point: firstpt stays
        {5, 100, 0, 4}, {35, 45, 3, 4},  // right of every point: the last point
        {12, 18, 1, 2},
    };
    for (const auto& r : rows) {
        firstpt = 0;
        lastpt = 4;
        zooma = {r.a, 0};
        zoomb = {r.b, 0};
        zoomscan();
        EXPECT_EQ(firstpt, r.first) << r.a << " " << r.b;
        EXPECT_EQ(lastpt, r.last) << r.a << " " << r.b;
    }
}

TEST_F(GraphMarker, ZoomBetweenTheMarkersThenAllThenPrevious)
{
    // Z with the markers at 1 and 29, ENTER: the view 1..29 with the range
    // the cursors spanned, and zoom mode again.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', keyenter}));
    EXPECT_EQ(firstpt, 1);
    EXPECT_EQ(lastpt, 29);
    EXPECT_EQ(curvetype, "C ");
    EXPECT_DOUBLE_EQ(ymin, 0);
    EXPECT_DOUBLE_EQ(ymax, 900);
    EXPECT_EQ(gtextrow(1).substr(0, 18), "Move markers, hit ");
    EXPECT_EQ(gtextrow(29).substr(0, 7), "ZOOM A:");
    EXPECT_EQ(gtextrow(29).substr(37, 7), "zoom B:");

    // Z, then P back to the zoomed view; P again back to the whole data.
    // (The markers keep their places from one opening to the next.)
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', keyenter, 'z', 'p'}));
    EXPECT_EQ(firstpt, 1);
    EXPECT_EQ(lastpt, 29);
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', keyenter, 'z', 'p', 'p'}));
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 30);
    EXPECT_EQ(curvetype, "C ");

    // ESC leaves zoom mode with the markers at the edges of the view, hidden
    // again as they were before Z.
    markera = markerb = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', keyenter, keyesc}));
    EXPECT_EQ(markera, 2);
    EXPECT_EQ(markerb, 28);
    EXPECT_EQ(markerson, 0);
    EXPECT_EQ(gtextrow(1).substr(0, 4), "EXit");
}

TEST_F(GraphMarker, ZoomRefusals)
{
    // P with no view before: nothing changes and zoom mode goes on.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', 'p'}));
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 30);
    EXPECT_EQ(gtextrow(1).substr(0, 18), "Move markers, hit ");

    // Both cursors between points 4 and 5: fewer than 4 points, a beep.
    markera = 4;
    markerb = 5;
    beeped();
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', keyenter}));
    EXPECT_TRUE(beeped());
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 30);
    EXPECT_EQ(gtextrow(1).substr(0, 18), "Move markers, hit ");
    markera = 4;
    markerb = 5;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'z', 'y'}));
    EXPECT_TRUE(beeped());
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 30);
}

TEST_F(GraphMarker, MarkerLineRowAndAHeldArrow)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm'}));
    EXPECT_EQ(gtextrow(29).substr(0, 20), "MARK A: 10;        1");
    EXPECT_EQ(gtextrow(29).substr(37, 21), "mark B: 290;      841");
    // Right four times at once: 1, 3, 5, 7 points.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', keyright, keyright, keyright, keyright}));
    EXPECT_EQ(markera, 17);
    EXPECT_EQ(gtextrow(29).substr(0, 21), "MARK A: 170;      289");
    // SPACE makes B active; it stops at the last point.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', ' ', keyright, keyright, keyright}));
    EXPECT_EQ(activemarker, 1);
    EXPECT_EQ(markerb, 30);
    EXPECT_EQ(gtextrow(29).substr(0, 7), "mark A:");
    EXPECT_EQ(gtextrow(29).substr(37, 7), "MARK B:");

    // The average between them, then a key that moves takes it away.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', 'a'}));
    EXPECT_EQ(gtextrow(30).substr(32, 7), "Y Avg =");
    EXPECT_NE(avgshown, 0);
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', 'a', keyleft}));
    EXPECT_EQ(avgshown, 0);
    EXPECT_EQ(gtextrow(30).substr(32, 47), markerprompt);
}

TEST_F(GraphMarker, MarkerAtZeroComesBackAtTheFirstPointPlusOne)
{
    activemarker = 0;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', keyleft, keyleft, 'm'}));
    EXPECT_EQ(markera, 0);
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm'}));
    EXPECT_EQ(markera, 1);
    // Indices from data that had more points are brought into the view.
    markera = 500;
    markerb = 400;
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm'}));
    EXPECT_EQ(markera, 30);
    EXPECT_EQ(markerb, 30);
}

TEST_F(GraphMarker, KeyStormLeavesThePictureAsItWas)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter}));
    const std::vector<int> before = graphtest::pixels();
    std::mt19937 rng(7);
    const int moves[] = {' ', keyleft, keyright, keyup, keydown, keypgup, keypgdn};
    std::vector<int> keys = {'m'};
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 400; ++i)
            keys.push_back(moves[rng() % 7]);
        keys.push_back('z');  // zoom cursors, moved freely, then ESC
        for (int i = 0; i < 400; ++i)
            keys.push_back(moves[rng() % 7]);
        keys.push_back(keyesc);
    }
    keys.push_back('m');
    plat::keyscript(keys);
    try {
        for (;;) {
            // The menu loop of the open graph, driven as qmxgraph drives it.
            const int k = choiceinmenu("/\x87~XMZDrAGBC \xae\xaf\xc1\xc2");
            if (k == 5) {
                setresetmarker(markerson != 0 ? 0 : 1);
            } else if (k == 6) {
                menuzoom();
                int result = 0;
                zoomsel(result);
                ASSERT_EQ(result, 0);
            } else if (k >= 13) {
                movemarker(k - 9, 0);
            }
        }
    } catch (const plat::starved&) {
    }
    EXPECT_EQ(markerson, 0);
    // The menu bar and the marker rows changed; the plot must not have.
    const std::vector<int> after = graphtest::pixels();
    int differ = 0;
    for (int y = 48; y <= 446; ++y)
        for (int x = 0; x < 640; ++x)
            differ += before[static_cast<size_t>(y) * 640 + x] != after[static_cast<size_t>(y) * 640 + x];
    EXPECT_EQ(differ, 0);
}

}  // namespace
