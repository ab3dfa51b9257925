// The graph screen as a picture on the headless framebuffer: axes, grid,
// curve and texts at pixels and columns worked out from the geometry of the
// VGA plot viewport (1, 49) to (638, 445) and the view's world window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/curve.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "platform/graphics.h"
#include "tests/support/graphfixture.h"

namespace {

struct GraphPicture : ::testing::Test {
    void SetUp() override { graphtest::start(); }
    // Screen pixel of a world point, from the viewport and the window.
    static int px(double x)
    {
        return static_cast<int>(std::lround(1 + (x - wleft) * 637 / (wright - wleft)));
    }
    static int py(double y)
    {
        return static_cast<int>(std::lround(445 - (y - wbottom) * 396 / (wtop - wbottom)));
    }
    static int at(double x, double y) { return plat::grpixel(px(x), py(y)); }
    // Eleven points 10 apart, cumulated A rising 100 per point.
    static void line()
    {
        graphtest::dataset(
            10, [](int i) { return 10.0 * i; }, [](int) { return 100.0; }, [](int i) { return 100.0 * i; });
    }
};

TEST_F(GraphPicture, AxesTicksAndGridOnEverySecondTick)
{
    line();
    ASSERT_TRUE(graphtest::opengraph(2));
    graphtest::snapshot("graph_axes");
    // y 0..1000 in steps of 100, x 0..100 in steps of 10; both axes at 0.
    EXPECT_EQ(at(0, 500), 15);     // vertical axis
    EXPECT_EQ(at(50, 0), 15);      // horizontal axis
    EXPECT_EQ(at(-0.3, 300), 15);  // a tick across the vertical axis
    EXPECT_EQ(at(95, 400), 8);     // grid at the even ticks ...
    EXPECT_EQ(at(95, 300), 1);     // ... not at the odd ones
    EXPECT_EQ(at(20, 900), 8);
    EXPECT_EQ(at(30, 900), 1);
    EXPECT_EQ(at(50, 500), 12);            // the curve
    EXPECT_EQ(plat::grpixel(0, 300), 11);  // the border just outside the viewport
    EXPECT_EQ(plat::grpixel(2, 50), 1);

    // G takes the grid away and leaves the axes and ticks.
    ASSERT_TRUE(graphtest::opengraph(2, {13, 'g'}));
    EXPECT_EQ(showgrid, "NO");
    EXPECT_EQ(at(95, 400), 1);
    EXPECT_EQ(at(20, 900), 1);
    EXPECT_EQ(at(-0.3, 300), 15);
    EXPECT_EQ(at(0, 500), 15);
}

TEST_F(GraphPicture, ScaleRowsAndTheBottomRow)
{
    line();
    drift[1] = 12.5;
    ASSERT_TRUE(graphtest::opengraph(2));
    // Row by row, the columns the texts start at (1-based in the comments).
    const std::string r1 = gtextrow(1), r2 = gtextrow(2), r3 = gtextrow(3), r30 = gtextrow(30);
    EXPECT_EQ(r1.substr(0, 14), "File: UNTITLED");
    EXPECT_EQ(r1.substr(28, 22), "Channel A, CumuL. VAL.");  // column 29
    EXPECT_EQ(r1.substr(59, 9), " 11  PTS ");                // column 60
    EXPECT_EQ(r2.substr(0, 37), "'X'=> min:         0   max:       100");
    EXPECT_EQ(r2.substr(40, 14), "scale: 10 /Div");  // column 41, the step at 47
    EXPECT_EQ(r2.substr(62, 11), "Unit: [ ms]");     // column 63, the unit at 69
    // The drift of 12.5 per second takes 1.25 off the last point.
    EXPECT_EQ(r3.substr(0, 37), "'Y'=> min:         0   max:       999");
    EXPECT_EQ(r3.substr(40, 14), "scale: 50 /Div");
    EXPECT_EQ(r3.substr(62, 17), "Unit: [10E-8 V*s]");
    EXPECT_EQ(r30.substr(0, 31), "Drift=        12.5 [10-8Vs/s]  ");
    EXPECT_EQ(r30.substr(32, 47), std::string(25, ' ') + "Press \x1b\xd9 for the Menu.");

    // Position data, a value of ten characters and the exponent form.
    abscissakind = 2;
    for (int i = 0; i <= 10; ++i)
        chana[i][2] = 123456789.0 * i;
    drift[1] = 0;
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_EQ(gtextrow(3).substr(0, 39), "'Y'=> min:         0   max: 1.23457E+09");
    EXPECT_EQ(gtextrow(2).substr(68, 8), "[pulses]");
    EXPECT_EQ(gtextrow(30).substr(0, 31), "Drift=       0.000 [10-8Vs/pls]");
}

TEST_F(GraphPicture, IndividualValuesLeavePointZeroOut)
{
    // Point 0 of an individual plot is 0; the others lie at 101..110.
    graphtest::dataset(
        10, [](int i) { return 10.0 * i; }, [](int i) { return 100.0 + i; }, [](int i) { return 0.0; });
    ASSERT_TRUE(graphtest::opengraph(1));
    EXPECT_EQ(firstpt, 1);
    EXPECT_DOUBLE_EQ(ymin, 101);
    EXPECT_EQ(at(10, 101), 12);
    // No line comes down from point 0 between abscissa 0 and 10.
    EXPECT_EQ(graphtest::countcolor(12, px(0), py(101) + 2, px(10) - 1, 445), 0);
    EXPECT_NE(gtextrow(1).find("10  PTS"), std::string::npos);
}

TEST_F(GraphPicture, FlatCurveLiesInTheMiddle)
{
    graphtest::dataset(
        10, [](int i) { return 10.0 * i; }, [](int) { return 0.0; }, [](int) { return 7.0; });
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_DOUBLE_EQ(yrange, 4);
    EXPECT_EQ(plat::grpixel(px(50), 247), 12);  // (7 - 3.7) / 6.6 of 396 rows up from 445
}

TEST_F(GraphPicture, DecreasingAbscissaIsDrawnLeftToRight)
{
    // An encoder moving backwards: abscissa 100 down to 0, values rising.
    graphtest::dataset(
        10, [](int i) { return 100.0 - 10 * i; }, [](int) { return 10.0; }, [](int i) { return 100.0 * i; });
    abscissakind = 2;
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_EQ(plotdirection, -1);
    EXPECT_EQ(xfirst, 0);
    EXPECT_EQ(xlast, 100);
    EXPECT_EQ(at(0, 1000), 12);  // high at the left
    EXPECT_EQ(at(100, 0), 12);   // low at the right
    EXPECT_EQ(at(50, 500), 12);
}

TEST_F(GraphPicture, FarPointOfAFixedRangeIsClampedOutsideTheViewport)
{
    graphtest::dataset(
        10, [](int i) { return 100.0 * i; }, [](int) { return 0.0; },
        [](int i) { return i == 5 ? 1e300 : 4.0; });
    curvesel = 2;
    inputcurve();
    ASSERT_TRUE(graphscreenon());
    firstpt = 0;
    lastpt = 10;
    curvetype = "C ";  // a zoom fixed the range at 0..10
    ymin = 0;
    ymax = 10;
    initwincur();
    graphviewport(gcol(1), gcol(11));
    gwindow(wleft, wbottom, wright, wtop);
    curve(gcol(12));
    graphtest::snapshot("graph_clamped");
    // Point 5 stands at 10 + 3 ranges = 40: the lines to it leave the top
    // edge 7.75 / 36 of a step from points 4 and 6, and its own column is
    // empty.
    EXPECT_EQ(graphtest::countcolor(12, px(500), 49, px(500), 445), 0);
    EXPECT_EQ(graphtest::countcolor(12, px(400 + 775.0 / 36) - 1, 49, px(400 + 775.0 / 36) + 1, 49), 1);
    EXPECT_EQ(graphtest::countcolor(12, px(600 - 775.0 / 36) - 1, 49, px(600 - 775.0 / 36) + 1, 49), 1);
}

TEST_F(GraphPicture, OneAbscissaForEveryPointDrawsNoVerticalTicks)
{
    graphtest::dataset(
        3, [](int) { return 5.0; }, [](int i) { return 10.0 * i; }, [](int i) { return 10.0 * i; });
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_EQ(xrange, 0);
    // The rows next to the horizontal axis hold one pixel of the vertical
    // axis (or the curve over it) and no tick.
    const int axisrow = py(0);
    for (int dy : {-2, 2})
        EXPECT_EQ(graphtest::countcolor(1, 1, axisrow + dy, 638, axisrow + dy), 637) << dy;
}

TEST_F(GraphPicture, BlackAndWhiteTwiceReturnsToTheModeBefore)
{
    line();
    ASSERT_TRUE(graphtest::opengraph(2, {13, 'b'}));
    EXPECT_EQ(colorbase, 0);
    EXPECT_EQ(graphmode, "EGA43");
    EXPECT_EQ(plat::grmode(), plat::grega);
    EXPECT_EQ(plat::grrows(), 43);
    EXPECT_EQ(graphrows, 43);
    graphtest::snapshot("graph_bw");
    // Only black, light grey and white are left.
    EXPECT_EQ(graphtest::countcolor(0, 0, 0, 639, 349) + graphtest::countcolor(7, 0, 0, 639, 349) +
                  graphtest::countcolor(15, 0, 0, 639, 349),
              640 * 350);
    EXPECT_EQ(gtextrow(43).substr(0, 6), "Drift=");
    // The EGA plot viewport (1, 26) to (638, 324), bordered just outside in
    // white (logical 11), black inside (logical 1).
    EXPECT_EQ(plat::grpixel(0, 200), 15);
    EXPECT_EQ(plat::grpixel(639, 200), 15);
    EXPECT_EQ(plat::grpixel(5, 25), 15);
    EXPECT_EQ(plat::grpixel(5, 325), 15);
    EXPECT_EQ(plat::grpixel(5, 26), 0);
    EXPECT_EQ(plat::grpixel(5, 324), 0);

    ASSERT_TRUE(graphtest::opengraph(2, {13, 'b'}));
    EXPECT_EQ(colorbase, 16);
    EXPECT_EQ(graphmode, "VGA");
    ASSERT_TRUE(graphtest::opengraph(2, {13, 'b', 'b'}));
    EXPECT_EQ(graphmode, "VGA");
    EXPECT_EQ(plat::grmode(), plat::grvga);
    EXPECT_EQ(plat::grpalcolor(12), graphpalette[28]);
    EXPECT_EQ(gtextrow(30).substr(0, 6), "Drift=");
}

}  // namespace
