// The graph's numbers before any pixel: the axis step rule, the plot arrays
// of the four quantities in both abscissa directions with the drift terms,
// the world window of a view, the adapter choice and what cannot be plotted.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/scale.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/graphfixture.h"

namespace {

struct GraphScale : ::testing::Test {
    void SetUp() override { graphtest::start(); }
    void TearDown() override { plat::grcapacity(-1); }
    // Abscissae 0, 10.4, 20.6, 30 (or reversed); A individual 0 5 7 9,
    // cumulated 0 5 12 21; one unit of drift per abscissa unit on A.
    static void fourpoints(bool decreasing)
    {
        static const double t[4] = {0, 10.4, 20.6, 30}, ind[4] = {0, 5, 7, 9}, cum[4] = {0, 5, 12, 21};
        graphtest::dataset(
            3, [&](int i) { return decreasing ? t[3 - i] : t[i]; }, [](int i) { return ind[i]; },
            [](int i) { return cum[i]; });
        drift[1] = 1000;  // per 1000 ms
        drift[2] = 0;
    }
    static void expectplot(const std::vector<int32_t>& x, const std::vector<double>& y)
    {
        ASSERT_EQ(plotcount, static_cast<int32_t>(x.size()) - 1);
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(plotx[i], x[i]) << "point " << i;
            EXPECT_NEAR(ploty[i], y[i], 1e-9) << "point " << i;
        }
    }
};

TEST_F(GraphScale, StepRuleByLeadingDigitAndOrder)
{
    const struct {
        double range, step;
    } rows[] = {{9999, 500}, {10000, 1000}, {4, 0.2}, {123, 10}, {250, 20}, {567, 50},
                {1, 0.1},    {19.9, 1},     {0.5, 0}, {0, 0},    {-30, 0},  {5e20, 5e19}};
    for (const auto& r : rows)
        EXPECT_DOUBLE_EQ(axisstep(r.range), r.step) << r.range;
    EXPECT_EQ(axisstep(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(axisstep(std::nan("")), 0);
}

TEST_F(GraphScale, IncreasingAbscissaUsesTheRoundedAbscissae)
{
    fourpoints(false);
    curvesel = 2;
    inputcurve();
    EXPECT_EQ(plotdirection, 1);
    EXPECT_DOUBLE_EQ(plotdrift, 1);
    expectplot({0, 10, 21, 30}, {0, -5, -9, -9});
    curvesel = 1;
    inputcurve();
    expectplot({0, 10, 21, 30}, {0, -5, -4, 0});
    // Channel B without drift: the values as they are.
    curvesel = 4;
    inputcurve();
    expectplot({0, 10, 21, 30}, {0, -5, -12, -21});
    curvesel = 3;
    inputcurve();
    expectplot({0, 10, 21, 30}, {0, -5, -7, -9});
}

TEST_F(GraphScale, DecreasingAbscissaIsReversedWithUnroundedDriftTerms)
{
    fourpoints(true);
    curvesel = 2;
    inputcurve();
    EXPECT_EQ(plotdirection, -1);
    // Cumulated: point i is data point 3 - i; point 0 is data point 3.
    expectplot({0, 10, 21, 30}, {21 + 30, 12 + 19.6, 5 + 9.4, 0});
    curvesel = 1;
    inputcurve();
    // Individual: point i is data point 4 - i, each over its own step.
    expectplot({0, 0, 10, 21}, {0, 9 + 10.4, 7 + 10.2, 5 + 9.4});
}

TEST_F(GraphScale, PositionDataTakeTheRateAsItIs)
{
    fourpoints(false);
    abscissakind = 2;
    drift[1] = 2;  // per pulse
    curvesel = 2;
    inputcurve();
    EXPECT_DOUBLE_EQ(plotdrift, 2);
    expectplot({0, 10, 21, 30}, {0, 5 - 20, 12 - 42, 21 - 60});
}

TEST_F(GraphScale, MemoryShortageLeavesNoPlot)
{
    fourpoints(false);
    memorybudget = 20;  // four points need 36 bytes
    plat::keywhen("Not enough memory available", {13});
    inputcurve();
    EXPECT_EQ(plotcount, -1);
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(GraphScale, WorldWindowOfAView)
{
    fourpoints(false);
    curvesel = 2;
    inputcurve();
    firstpt = 0;
    lastpt = 3;
    curvetype = "CY";
    viewscale();
    EXPECT_EQ(xfirst, 0);
    EXPECT_EQ(xlast, 30);
    EXPECT_EQ(xrange, 30);
    EXPECT_DOUBLE_EQ(ymin, -9);
    EXPECT_DOUBLE_EQ(ymax, 0);
    EXPECT_DOUBLE_EQ(wleft, -2.5);
    EXPECT_DOUBLE_EQ(wright, 32.5);
    EXPECT_DOUBLE_EQ(wbottom, -9 - 1 - 0.075 * 9);
    EXPECT_DOUBLE_EQ(wtop, 1 + 0.075 * 9);
    EXPECT_EQ(wwidth, 35);
    EXPECT_DOUBLE_EQ(wheight, wtop - wbottom);
    EXPECT_DOUBLE_EQ(vmarkerbase, -9 - 1 - 0.05 * 9);
    EXPECT_DOUBLE_EQ(hmarkerbase, -1 - 0.03 * 30);

    // Individual values with an automatic range leave point 0 out.
    curvesel = 1;
    inputcurve();
    firstpt = 0;
    curvetype = "IY";
    viewscale();
    EXPECT_EQ(firstpt, 1);
    EXPECT_EQ(xfirst, 0);  // taken before point 0 was left out
    EXPECT_DOUBLE_EQ(ymin, -5);
    EXPECT_DOUBLE_EQ(ymax, 0);

    // A flat view gets a range of 4 around its value.
    graphtest::dataset(
        3, [](int i) { return i; }, [](int) { return 7.0; }, [](int) { return 7.0; });
    drift[1] = 0;
    curvesel = 2;
    inputcurve();
    firstpt = 0;
    lastpt = 3;
    curvetype = "CY";
    viewscale();
    EXPECT_DOUBLE_EQ(ymin, 5);
    EXPECT_DOUBLE_EQ(ymax, 9);
    EXPECT_DOUBLE_EQ(yrange, 4);
}

TEST_F(GraphScale, ValuesThatCannotBePlottedAreRefused)
{
    fourpoints(false);
    curvesel = 2;
    inputcurve();
    EXPECT_TRUE(plottable());
    chana[2][2] = std::numeric_limits<double>::infinity();
    inputcurve();
    EXPECT_FALSE(plottable());
    chana[2][2] = 1e308;
    chana[3][2] = -1e308;
    inputcurve();
    EXPECT_FALSE(plottable());  // finite values, but their range is not
    chana[2][2] = chana[3][2] = 0;
    abscissa[3] = 5e9;
    inputcurve();
    EXPECT_FALSE(plottable());
}

TEST_F(GraphScale, AdapterChoiceAndColourTables)
{
    EXPECT_EQ(graphmode, "VGA");
    EXPECT_EQ(colorbase, 16);
    EXPECT_EQ(graphcolor[0], 0);
    EXPECT_EQ(graphcolor[1], 0);
    EXPECT_EQ(graphcolor[8], 7);
    EXPECT_EQ(graphcolor[9], 15);
    EXPECT_EQ(graphcolor[16 + 12], 12);
    EXPECT_EQ(graphpalette[16 + 12], 61 + 256 * 0 + 65536 * 17);
    EXPECT_EQ(stepmantissa[4], 2);
    EXPECT_EQ(stepmantissa[5], 5);
    EXPECT_EQ(stepmantissa[10], 0);
    EXPECT_EQ(plat::grmode(), plat::grtextmode);  // the main screen comes next

    // A front end that shows only 640 x 350 gets the EGA mode with 43 rows.
    plat::grcapacity(350);
    initgraph();
    EXPECT_EQ(graphmode, "EGA43");
    fourpoints(false);
    plat::keyscript({27});
    EXPECT_FALSE(graphtest::opengraph(2, {27}));
    EXPECT_EQ(graphrows, 43);
}

TEST_F(GraphScale, NoGraphicsAtAllKeepsTheGraphClosed)
{
    fourpoints(false);
    plat::grcapacity(0);
    plat::keywhen("The graphics screen cannot be shown", {13});
    EXPECT_FALSE(graphtest::opengraph(2));
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(plat::grmode(), plat::grtextmode);
}

}  // namespace
