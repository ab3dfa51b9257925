// The graphics verbs on the framebuffer, checked at pixels worked out by hand
// from the geometry: clipping, line patterns, arcs with the aspect, flood
// fill, vector commands, images by exclusive-or, text rows and screenshots.
// Random clipped, patterned lines are compared with the pixels of the ideal
// line decided in exact integer arithmetic.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"

namespace {

struct Graphics : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::grcapacity(-1);
        ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    }
    void TearDown() override
    {
        plat::grscreen(plat::grtextmode);
        plat::grcapacity(-1);
    }
    static int count(int color)
    {
        int n = 0;
        for (int y = 0; y < plat::grheightpx(); ++y)
            for (int x = 0; x < plat::grwidthpx(); ++x)
                n += plat::grpixel(x, y) == color;
        return n;
    }
};

TEST_F(Graphics, LinesAreClippedAtTheViewportEdges)
{
    plat::grview(100, 100, 199, 149);
    plat::grline(50, 120, 250, 120, 15);
    for (int x = 100; x <= 199; ++x)
        ASSERT_EQ(plat::grpixel(x, 120), 15) << x;
    EXPECT_EQ(plat::grpixel(99, 120), 0);
    EXPECT_EQ(plat::grpixel(200, 120), 0);
    // A diagonal enters at the corner and leaves at the bottom edge.
    plat::grline(90, 90, 160, 160, 14);
    EXPECT_EQ(plat::grpixel(99, 99), 0);
    EXPECT_EQ(plat::grpixel(100, 100), 14);
    EXPECT_EQ(plat::grpixel(149, 149), 14);
    EXPECT_EQ(plat::grpixel(150, 150), 0);
    EXPECT_EQ(count(14), 50);
    // A line far outside, even at huge coordinates, draws nothing.
    plat::grline(-1e12, 0, 1e12, 10, 13);
    EXPECT_EQ(count(13), 0);

    // The world window maps (0, 0) to the bottom-left corner, y upwards.
    plat::grwindow(0, 0, 99, 49);
    EXPECT_EQ(plat::grphysx(0), 100);
    EXPECT_EQ(plat::grphysy(0), 149);
    EXPECT_EQ(plat::grphysx(99), 199);
    EXPECT_EQ(plat::grphysy(49), 100);
    plat::grpset(10, 5, 12);
    EXPECT_EQ(plat::grpixel(110, 144), 12);
    EXPECT_EQ(plat::grpoint(10, 5), 12);
    EXPECT_EQ(plat::grpoint(-10, 5), -1);  // outside the viewport
}

TEST_F(Graphics, PatternedLinesDrawFromBit15On)
{
    plat::grline(0, 10, 31, 10, 14, 0x0FFF);
    for (int x = 0; x < 32; ++x)
        EXPECT_EQ(plat::grpixel(x, 10), x % 16 < 4 ? 0 : 14) << x;
    // The vertical dashed pattern, drawn upwards from its first end.
    plat::grline(5, 40, 5, 20, 11, 0xFFF0);
    for (int y = 20; y <= 40; ++y)
        EXPECT_EQ(plat::grpixel(5, y), (40 - y) % 16 < 12 ? 11 : 0) << y;
    // Clear bits leave what was there.
    plat::grline(100, 50, 115, 50, 2);
    plat::grline(100, 50, 115, 50, 4, 0xFF00);
    EXPECT_EQ(plat::grpixel(107, 50), 4);
    EXPECT_EQ(plat::grpixel(108, 50), 2);
}

// A line's pixels decided from the ideal line alone, with exact integer
// arithmetic, never by stepping. Coordinates come in quarter pixels, so that
// the ends round exactly: to the nearest pixel, halves away from zero. Along
// the longer axis (x where both are as long) every pixel between the ends
// takes the pixel of the other axis whose centre lies within half a pixel of
// the ideal line; where the line passes exactly halfway between two, the one
// farther from the first end. Step i, counted from the first end along the
// longer axis, draws where pattern bit 15 - i % 16 is set; nothing outside
// the viewport is drawn.
struct idealline {
    int w, h, vx1, vy1, vx2, vy2;
    std::vector<uint8_t> fb;
    long bx0 = 1L << 30, by0 = 1L << 30, bx1 = -(1L << 30), by1 = -(1L << 30);  // what the last line drew
    bool consistent = true;  // one pixel of the other axis at every step

    static long nearest(long quarters) { return quarters >= 0 ? (quarters + 2) / 4 : -((2 - quarters) / 4); }

    // Whether minor coordinate k is the line's pixel at major coordinate m,
    // for the line from (m1, k1) by (dm, dk) with dm not 0. With K the ideal
    // minor coordinate at m, e = 2 dm (k - K), which is an integer.
    static bool online(long long m1, long long k1, long long dm, long long dk, long long m, long long k)
    {
        const long long e = 2 * (k - k1) * dm - 2 * (m - m1) * dk;
        const long long adm = dm < 0 ? -dm : dm;
        if (e > -adm && e < adm)
            return true;  // less than half a pixel off
        if (e != adm && e != -adm)
            return false;
        // Exactly halfway: k lies beyond K as seen from the first end when
        // k - K has the sign of dk.
        const bool above = (e > 0) == (dm > 0);
        return above ? dk > 0 : dk < 0;
    }

    void put(long x, long y, int color)
    {
        if (x < vx1 || x > vx2 || y < vy1 || y > vy2)
            return;
        fb[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(color);
        bx0 = std::min(bx0, x);
        by0 = std::min(by0, y);
        bx1 = std::max(bx1, x);
        by1 = std::max(by1, y);
    }

    void line(long qx1, long qy1, long qx2, long qy2, int color, int pattern)
    {
        bx0 = by0 = 1L << 30;
        bx1 = by1 = -(1L << 30);
        const long x1 = nearest(qx1), y1 = nearest(qy1), x2 = nearest(qx2), y2 = nearest(qy2);
        auto draws = [&](long step) { return ((pattern >> (15 - step % 16)) & 1) != 0; };
        if (x1 == x2 && y1 == y2) {
            if (draws(0))
                put(x1, y1, color);
            return;
        }
        const bool xmajor = std::labs(x2 - x1) >= std::labs(y2 - y1);
        const long m1 = xmajor ? x1 : y1, m2 = xmajor ? x2 : y2, k1 = xmajor ? y1 : x1, k2 = xmajor ? y2 : x2;
        const long dm = m2 - m1, dk = k2 - k1;
        // Only the major coordinates the viewport holds can draw.
        const long from = std::max(std::min(m1, m2), static_cast<long>(xmajor ? vx1 : vy1));
        const long to = std::min(std::max(m1, m2), static_cast<long>(xmajor ? vx2 : vy2));
        for (long m = from; m <= to; ++m) {
            // The candidates around the ideal coordinate; the exact test
            // picks the pixel.
            const long near = static_cast<long>(std::floor(k1 + static_cast<double>(m - m1) * dk / dm));
            int found = 0;
            for (long k = near - 1; k <= near + 2; ++k) {
                if (!online(m1, k1, dm, dk, m, k))
                    continue;
                ++found;
                if (draws(std::labs(m - m1)))
                    put(xmajor ? m : k, xmajor ? k : m, color);
            }
            consistent = consistent && found == 1;
        }
    }
};

// Lines halfway between two pixels, worked by hand: the step takes the pixel
// farther from the first end, so a line and its reverse differ there; ends
// at half pixels round away from zero.
TEST_F(Graphics, ALineHalfwayBetweenPixelsTakesTheOneFartherFromItsFirstEnd)
{
    struct pixel {
        int x, y;
    };
    const struct {
        double x1, y1, x2, y2;
        std::vector<pixel> drawn;
    } cases[] = {
        {10, 10, 12, 11, {{10, 10}, {11, 11}, {12, 11}}},
        {12, 11, 10, 10, {{12, 11}, {11, 10}, {10, 10}}},
        {20, 12, 21, 10, {{20, 12}, {21, 11}, {21, 10}}},  // steep, upwards
        {21, 10, 20, 12, {{21, 10}, {20, 11}, {20, 12}}},
        {29.5, 4.5, 33.5, 6.5, {{30, 5}, {31, 6}, {32, 6}, {33, 7}, {34, 7}}},
        {33.5, 6.5, 29.5, 4.5, {{34, 7}, {33, 6}, {32, 6}, {31, 5}, {30, 5}}},
    };
    for (const auto& c : cases) {
        plat::grcls();
        plat::grline(c.x1, c.y1, c.x2, c.y2, 9);
        for (const pixel& p : c.drawn)
            EXPECT_EQ(plat::grpixel(p.x, p.y), 9) << c.x1 << "," << c.y1 << " at " << p.x << "," << p.y;
        EXPECT_EQ(count(9), static_cast<int>(c.drawn.size())) << c.x1 << "," << c.y1;
    }
}

TEST_F(Graphics, LinesGiveThePixelsOfTheIdealLineRoundedExactly)
{
    std::mt19937 rnd(7300);
    auto coord = [&](int size) -> long {  // in quarter pixels
        switch (rnd() % 8) {
        case 0: return 4L * (static_cast<int>(rnd() % 200001) - 100000);  // far off
        case 1: return static_cast<int>(rnd() % 4001) - 1000;             // halves, quarters
        default: return 4L * (static_cast<int>(rnd() % (size + 200)) - 100);
        }
    };
    const int w = plat::grwidthpx(), h = plat::grheightpx();
    for (int round = 0; round < 40; ++round) {
        plat::grviewreset();
        plat::grcls();
        int vx1 = static_cast<int>(rnd() % w), vx2 = static_cast<int>(rnd() % w);
        int vy1 = static_cast<int>(rnd() % h), vy2 = static_cast<int>(rnd() % h);
        if (round % 4 == 0)
            vx1 = 0, vy1 = 0, vx2 = w - 1, vy2 = h - 1;
        idealline ref{w,
                      h,
                      std::min(vx1, vx2),
                      std::min(vy1, vy2),
                      std::max(vx1, vx2),
                      std::max(vy1, vy2),
                      std::vector<uint8_t>(static_cast<size_t>(w) * h, 0)};
        plat::grview(ref.vx1, ref.vy1, ref.vx2, ref.vy2);
        for (int k = 0; k < 200; ++k) {
            const long x1 = coord(w), y1 = coord(h);
            // Short lines as the curve and the crosses draw, and long ones.
            const bool shortline = k % 2 == 0;
            long x2 = shortline ? x1 + 4L * (static_cast<int>(rnd() % 21) - 10) : coord(w);
            long y2 = shortline ? y1 + 4L * (static_cast<int>(rnd() % 21) - 10) : coord(h);
            // Rows and columns, as frames, boxes and axes draw.
            if (k % 5 == 1)
                y2 = y1;
            else if (k % 5 == 3)
                x2 = x1;
            const int color = static_cast<int>(rnd() % 16);
            const int pattern = k % 3 == 0 ? 0xFFFF : static_cast<int>(rnd() & 0xFFFF);
            plat::detail::grtakechanged();
            plat::grline(x1 / 4.0, y1 / 4.0, x2 / 4.0, y2 / 4.0, color, pattern);
            ref.line(x1, y1, x2, y2, color, pattern);
            const auto marks = plat::detail::grtakechanged();
            const std::string what = "line " + std::to_string(x1 / 4.0) + "," + std::to_string(y1 / 4.0) +
                                     " - " + std::to_string(x2 / 4.0) + "," + std::to_string(y2 / 4.0) +
                                     " pattern " + std::to_string(pattern);
            ASSERT_TRUE(ref.consistent) << what;
            if (ref.bx1 < ref.bx0) {
                ASSERT_TRUE(marks.empty()) << what;
            } else {
                ASSERT_EQ(marks.size(), 1u) << what;
                EXPECT_EQ(marks[0].x0, ref.bx0) << what;
                EXPECT_EQ(marks[0].y0, ref.by0) << what;
                EXPECT_EQ(marks[0].x1, ref.bx1) << what;
                EXPECT_EQ(marks[0].y1, ref.by1) << what;
            }
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(plat::grpixel(x, y), ref.fb[static_cast<size_t>(y) * w + x])
                    << "round " << round << " at " << x << "," << y;
    }
}

TEST_F(Graphics, ArcsReachTheirExtremePointsWithTheAspect)
{
    // EGA: the shape is flattened to 350/640 * 4/3 of its width.
    ASSERT_EQ(plat::grscreen(plat::grega), 0);
    plat::grcircle(320, 175, 100, 15);
    EXPECT_EQ(plat::grpixel(420, 175), 15);
    EXPECT_EQ(plat::grpixel(220, 175), 15);
    EXPECT_EQ(plat::grpixel(320, 102), 15);  // 100 * 0.729 = 72.9 above
    EXPECT_EQ(plat::grpixel(320, 248), 15);
    EXPECT_EQ(plat::grpixel(320, 101), 0);
    EXPECT_EQ(plat::grpixel(421, 175), 0);
    EXPECT_EQ(plat::grpixel(320, 175), 0);
    // A quarter arc from the right to the top only.
    plat::grcls();
    plat::grcircle(320, 175, 100, 2, 0, M_PI / 2);
    EXPECT_EQ(plat::grpixel(420, 175), 2);
    EXPECT_EQ(plat::grpixel(320, 102), 2);
    EXPECT_EQ(plat::grpixel(220, 175), 0);
    EXPECT_EQ(plat::grpixel(320, 248), 0);
    EXPECT_EQ(plat::grpixel(250, 125), 0);
    // Every pixel of the arc lies in the first quadrant, close to the ellipse.
    for (int y = 0; y < 350; ++y)
        for (int x = 0; x < 640; ++x)
            if (plat::grpixel(x, y) == 2) {
                ASSERT_GE(x, 320);
                ASSERT_LE(y, 175);
                const double e = std::hypot((x - 320) / 100.0, (175 - y) / (100 * 350.0 / 480));
                ASSERT_NEAR(e, 1.0, 0.02) << x << "," << y;
            }
    // VGA is square: the same radius both ways; a given aspect is kept.
    ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    plat::grcircle(320, 240, 100, 15);
    EXPECT_EQ(plat::grpixel(320, 140), 15);
    EXPECT_EQ(plat::grpixel(320, 340), 15);
    plat::grcircle(100, 240, 40, 9, 0, 2 * M_PI, 2.0);  // aspect 2: r is the height
    EXPECT_EQ(plat::grpixel(100, 200), 9);
    EXPECT_EQ(plat::grpixel(120, 240), 9);
}

// An arc is the pixels of its whole outline whose angle it takes in, the
// point on the right (angle 0 and 2 pi) when it takes in either; across
// quadrant boundaries and through angle 0.
TEST_F(Graphics, ArcsAreThePointsOfTheOutlineWithinTheirAngles)
{
    plat::grcircle(320, 240, 100, 15);
    std::vector<std::pair<int, int>> outline;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (plat::grpixel(x, y) == 15)
                outline.emplace_back(x, y);
    const double q = M_PI / 2;
    for (const auto& [start, end] : {std::pair{0.0, q}, std::pair{q, 2 * q}, std::pair{3 * q, 4 * q},
                                     std::pair{0.0, 4 * q - 0.01}, std::pair{0.3, 2.9}, std::pair{5.5, 0.7},
                                     std::pair{2 * q, q}, std::pair{q / 2, 3 * q / 2}, std::pair{1.0, 1.0}}) {
        SCOPED_TRACE(start);
        SCOPED_TRACE(end);
        plat::grcls();
        plat::grcircle(320, 240, 100, 2, start, end);
        auto inarc = [&](double a) {
            return start <= end ? a >= start - 1e-9 && a <= end + 1e-9 : a >= start - 1e-9 || a <= end + 1e-9;
        };
        int wrong = 0;
        for (const auto& [x, y] : outline) {
            const int dx = x - 320, dy = 240 - y;
            double a = std::atan2(dy, dx);
            if (a < 0)
                a += 2 * M_PI;
            const bool want = inarc(a) || (dy == 0 && dx > 0 && inarc(2 * M_PI));
            if ((plat::grpixel(x, y) == 2) != want && ++wrong <= 3)
                ADD_FAILURE() << x << "," << y << " at " << a;
        }
        EXPECT_EQ(count(2), static_cast<int>(std::count_if(outline.begin(), outline.end(), [&](auto p) {
                      return plat::grpixel(p.first, p.second) == 2;
                  })));
    }
}

TEST_F(Graphics, PaintFillsInsideAOnePixelBorderWithDiagonalSteps)
{
    // A diamond of 45-degree lines: its border pixels touch only diagonally.
    plat::grline(50, 30, 70, 50, 4);
    plat::grline(70, 50, 50, 70, 4);
    plat::grline(50, 70, 30, 50, 4);
    plat::grline(30, 50, 50, 30, 4);
    plat::grpset(55, 50, 7);  // another colour inside is painted over
    plat::grpaint(50, 50, 2, 4);
    int inside = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const int d = std::abs(x - 50) + std::abs(y - 50);
            const int want = d < 20 ? 2 : d == 20 ? 4 : 0;
            ASSERT_EQ(plat::grpixel(x, y), want) << x << "," << y;
            inside += d < 20;
        }
    EXPECT_EQ(inside, 761);
    // From a border pixel nothing happens; a fill stops at the viewport.
    plat::grpaint(50, 30, 9, 4);
    EXPECT_EQ(count(9), 0);
    plat::grview(200, 200, 209, 204);
    plat::grpaint(205, 202, 9, 4);
    EXPECT_EQ(count(9), 50);
}

// Random walls of several densities, some of them in the fill colour, and
// a viewport: the fill is the four-way region a plain breadth-first search
// finds, every other pixel as it was.
TEST_F(Graphics, PaintFillsTheSameRegionAsABreadthFirstSearch)
{
    // Filling in another colour than the border's, and in the border's own.
    std::mt19937 rng(7);
    for (const auto& [percent, fill] :
         {std::pair{10, 2}, std::pair{35, 2}, std::pair{45, 2}, std::pair{60, 2}, std::pair{10, 4},
          std::pair{45, 4}, std::pair{60, 4}}) {
        SCOPED_TRACE(percent);
        SCOPED_TRACE(fill);
        plat::grcls();
        plat::grview(0, 0, 639, 479);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int r = static_cast<int>(rng() % 100);
                if (r < percent)
                    plat::grpset(x, y, r % 5 == 0 ? 2 : 4);  // border 4; a few of the fill colour 2
                else if (r % 7 == 0)
                    plat::grpset(x, y, 9);
            }
        plat::grview(17, 11, 600, 470);
        std::vector<int> want(640 * 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                want[static_cast<size_t>(y * 640 + x)] = plat::grpixel(x, y);
        for (const auto& [sx, sy] : {std::pair{300, 240}, std::pair{17, 11}, std::pair{600, 470}}) {
            if (want[static_cast<size_t>(sy * 640 + sx)] == 4)
                continue;
            std::vector<char> seen(640 * 480, 0);
            std::vector<std::pair<int, int>> queue{{sx, sy}};
            seen[static_cast<size_t>(sy * 640 + sx)] = 1;
            for (size_t q = 0; q < queue.size(); ++q) {
                const auto [x, y] = queue[q];
                want[static_cast<size_t>(y * 640 + x)] = fill;
                for (const auto& [dx, dy] :
                     {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 17 || nx > 600 || ny < 11 || ny > 470)
                        continue;
                    const size_t k = static_cast<size_t>(ny * 640 + nx);
                    if (!seen[k] && want[k] != 4) {
                        seen[k] = 1;
                        queue.push_back({nx, ny});
                    }
                }
            }
            plat::grpaint(sx, sy, fill, 4);
        }
        int wrong = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (plat::grpixel(x, y) != want[static_cast<size_t>(y * 640 + x)] && ++wrong <= 5)
                    ADD_FAILURE() << x << "," << y << ": " << plat::grpixel(x, y) << " for "
                                  << want[static_cast<size_t>(y * 640 + x)];
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(Graphics, VectorCommandsMoveFromTheLastPoint)
{
    plat::grdraw("C12 BM10,10 R5 D5");
    for (int x = 10; x <= 15; ++x)
        EXPECT_EQ(plat::grpixel(x, 10), 12);
    for (int y = 10; y <= 15; ++y)
        EXPECT_EQ(plat::grpixel(15, y), 12);
    EXPECT_EQ(count(12), 11);
    // B lifts the pen, N comes back, M with a sign moves by an offset,
    // E F G H are the diagonals, S scales in quarter pixels.
    plat::grcls();
    plat::grdraw("C3 BM100,100 BR5 NR5 BU2 M+4,-3 E2 S8 L1");
    EXPECT_EQ(plat::grpixel(104, 100), 0);
    EXPECT_EQ(plat::grpixel(105, 100), 3);
    EXPECT_EQ(plat::grpixel(110, 100), 3);
    EXPECT_EQ(plat::grpixel(105, 99), 0);  // the lifted move up
    EXPECT_EQ(plat::grpixel(109, 95), 3);  // end of the offset move
    EXPECT_EQ(plat::grpixel(111, 93), 3);  // end of E2
    EXPECT_EQ(plat::grpixel(109, 93), 3);  // L1 at scale 8 is 2 pixels
    EXPECT_EQ(plat::grpixel(108, 93), 0);
    // P fills at the pen; the scale of the last call is still in force.
    plat::grcls();
    plat::grdraw("S4 C5 BM20,20 R10 D10 L10 U10 BF3 P6,5");
    EXPECT_EQ(plat::grpixel(25, 25), 6);
    EXPECT_EQ(count(6), 81);
}

TEST_F(Graphics, AnImagePutTwiceByExclusiveOrRestoresEveryPixel)
{
    for (int i = 0; i < 40; ++i)
        plat::grline(i * 16, 0, 639 - i * 7, 479, i % 16);
    plat::grcircle(300, 200, 90, 13);
    const auto before = plat::detail::graph().fb;
    // The image of a dashed vertical line, placed by its lower end in a
    // world window, as the marker lines are.
    plat::grview(1, 49, 638, 445);
    plat::grwindow(0, 0, 1000, 500);
    auto saved = plat::grget(0, 0, 1000, 500);
    plat::grview(1, 49, 638, 445, 0);
    plat::grline(100, 10, 100, 400, 11, 0x0FFF);
    const plat::grimage img = plat::grget(100, 10, 100, 400);
    ASSERT_EQ(img.w, 1);
    ASSERT_EQ(img.h, plat::grphysy(10) - plat::grphysy(400) + 1);
    plat::grput(100, 10, img);
    for (int y = 49; y <= 445; ++y)
        ASSERT_EQ(plat::grpixel(plat::grphysx(100), y), 0) << y;
    plat::grput(0, 0, saved, plat::grpsetmode);
    ASSERT_EQ(plat::detail::graph().fb, before);

    plat::grput(400, 10, img);
    EXPECT_NE(plat::detail::graph().fb, before);
    plat::grput(400, 10, img);
    EXPECT_EQ(plat::detail::graph().fb, before);
    // Partly outside the viewport: clipped the same both times.
    plat::grput(995, 200, saved);
    plat::grput(995, 200, saved);
    EXPECT_EQ(plat::detail::graph().fb, before);
}

TEST_F(Graphics, EachVerbMarksWhatItChanged)
{
    plat::detail::grtakechanged();
    plat::grline(10, 20, 30, 25, 15);
    auto marks = plat::detail::grtakechanged();
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].x0, 10);
    EXPECT_EQ(marks[0].y0, 20);
    EXPECT_EQ(marks[0].x1, 30);
    EXPECT_EQ(marks[0].y1, 25);
    plat::grline(-50, -50, -10, -10, 15);
    EXPECT_TRUE(plat::detail::grtakechanged().empty());
    // Two far-apart changes stay two small rectangles.
    plat::grpset(5, 5, 1);
    plat::grpset(600, 400, 1);
    EXPECT_EQ(plat::detail::grtakechanged().size(), 2u);
}

TEST_F(Graphics, TextRowsUseTheGlyphsOfEachGrid)
{
    ASSERT_EQ(plat::grfontreason(), "");
    // A full block fills exactly its cell: 8 x 16 at row 2, column 3.
    plat::grcolor(14);
    plat::grlocate(2, 3);
    plat::grprint("\xDB"
                  "A");
    EXPECT_EQ(plat::grpixel(16, 16), 14);
    EXPECT_EQ(plat::grpixel(23, 31), 14);
    EXPECT_EQ(plat::grpixel(16, 32), 0);
    EXPECT_EQ(plat::grpixel(15, 16), 0);
    EXPECT_EQ(plat::grtext(2).substr(0, 4), "  \xDB"
                                            "A");
    EXPECT_EQ(plat::grcsrcol(), 5);
    // 'A' has its crossbar of 6 pixels on its tenth row.
    int bar = 0;
    for (int x = 24; x < 32; ++x)
        bar += plat::grpixel(x, 16 + 9) == 14;
    EXPECT_EQ(bar, 6);

    struct grid {
        int mode, rows, height;
    };
    for (const grid g : {grid{plat::grega, 25, 14}, grid{plat::grega, 43, 8}, grid{plat::grvga, 60, 8}}) {
        ASSERT_EQ(plat::grscreen(g.mode), 0);
        ASSERT_EQ(plat::grwidth(g.rows), 0);
        EXPECT_EQ(plat::grrows(), g.rows);
        plat::grlocate(g.rows, 80);
        plat::grprint("\xDB\xDB");  // the second one would be past the last row
        const int top = (g.rows - 1) * g.height;
        EXPECT_EQ(plat::grpixel(632, top), 15) << g.rows;
        EXPECT_EQ(plat::grpixel(639, top + g.height - 1), 15) << g.rows;
        EXPECT_EQ(plat::grpixel(639, top - 1), 0) << g.rows;
        EXPECT_EQ(count(15), 8 * g.height) << g.rows;
    }
    EXPECT_EQ(plat::grwidth(43), 5);  // the VGA mode has no 43-row grid
}

TEST_F(Graphics, ModesFollowWhatTheFrontEndCanShow)
{
    EXPECT_EQ(plat::grcombination(), 8);
    plat::grcapacity(350);
    EXPECT_EQ(plat::grcombination(), 4);
    EXPECT_EQ(plat::grscreen(plat::grvga), 5);
    EXPECT_EQ(plat::grmode(), plat::grvga);  // the mode in force stays
    EXPECT_EQ(plat::grscreen(plat::grega), 0);
    EXPECT_EQ(plat::grheightpx(), 350);
    EXPECT_EQ(plat::grwidth(30), 5);
    plat::grcapacity(0);
    EXPECT_EQ(plat::grcombination(), 0);
    EXPECT_EQ(plat::grscreen(plat::grega), 5);
    EXPECT_EQ(plat::grscreen(7), 5);
    EXPECT_EQ(plat::grscreen(plat::grtextmode), 0);

    // The text pages are kept across a graphics mode.
    plat::grcapacity(-1);
    plat::vidcolor(7, 0);
    plat::vidcls();
    plat::vidlocate(5, 1);
    plat::vidprint("kept");
    ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    plat::grprint("gone");
    ASSERT_EQ(plat::grscreen(plat::grtextmode), 0);
    EXPECT_EQ(plat::vidtext(5).substr(0, 4), "kept");
    // Palette entries are 6-bit intensities, back to the default in a new mode.
    ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    plat::grpalette(2, 0 + 256 * 43 + 65536 * 35);
    EXPECT_EQ(plat::grpalcolor(2), 256 * 43 + 65536 * 35);
    ASSERT_EQ(plat::grscreen(plat::grvga), 0);
    EXPECT_EQ(plat::grpalcolor(2), 256 * 42);
}

// Each new mode starts black everywhere, whatever the modes before it drew,
// however large they were, and through the text mode between them.
TEST_F(Graphics, EveryModeStartsBlackWhateverTheOnesBeforeDrew)
{
    const int sequence[] = {plat::grvga, plat::grega, plat::grtextmode, plat::grvga,
                            plat::grega, plat::grega, plat::grvga,      plat::grvga};
    for (int mode : sequence) {
        ASSERT_EQ(plat::grscreen(mode), 0);
        if (mode == plat::grtextmode)
            continue;
        ASSERT_EQ(count(0), plat::grwidthpx() * plat::grheightpx()) << "mode " << mode;
        plat::grbox(0, 0, plat::grwidthpx() - 1, plat::grheightpx() - 1, 9, true);
        ASSERT_EQ(count(9), plat::grwidthpx() * plat::grheightpx());
    }
}

// Reads a PNG back as 8-bit RGB.
std::vector<uint8_t> readpng(const std::string& path, int& w, int& h)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> rgb;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return rgb;
    img.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr))
        rgb.clear();
    w = static_cast<int>(img.width);
    h = static_cast<int>(img.height);
    return rgb;
}

TEST_F(Graphics, SnapshotsArePngsOfTheScreenShown)
{
    const scratch::folder tmp("snap");
    const std::filesystem::path& dir = tmp.path();
    const std::string gpath = (dir / "g.png").string(), tpath = (dir / "t.png").string();
    plat::grpalette(1, 63);  // bright red
    plat::grbox(10, 10, 19, 19, 1, true);
    ASSERT_EQ(plat::grsnapshot(gpath), 0);
    EXPECT_EQ(plat::grlastsnap(), gpath);
    int w = 0, h = 0;
    auto px = readpng(gpath, w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    const size_t at = (15 * 640 + 15) * 3;
    EXPECT_EQ(px[at], 255);
    EXPECT_EQ(px[at + 1], 0);
    EXPECT_EQ(px[(5 * 640 + 5) * 3], 0);

    // The text screen: 640 x 400, a cell of 8 x 16 in its colours.
    ASSERT_EQ(plat::grscreen(plat::grtextmode), 0);
    plat::vidcolor(15, 1);
    plat::vidcls();
    plat::vidlocate(2, 2);
    plat::vidprint("\xDB");
    ASSERT_EQ(plat::grsnapshot(tpath), 0);
    px = readpng(tpath, w, h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 400);
    EXPECT_EQ(px[(20 * 640 + 12) * 3 + 2], 255);  // white block
    EXPECT_EQ(px[(20 * 640 + 12) * 3], 255);
    EXPECT_EQ(px[(40 * 640 + 12) * 3], 0);  // blue background
    EXPECT_EQ(px[(40 * 640 + 12) * 3 + 2], 170);

    EXPECT_NE(plat::grsnapshot((dir / "no" / "such.png").string()), 0);
    EXPECT_NE(plat::grsnapreason().find("cannot write"), std::string::npos);
}

// A picture never writes through a link planted at its name, and F12 twice
// within a second keeps both pictures.
TEST_F(Graphics, SnapshotsReplaceLinksAndKeepEarlierPictures)
{
    namespace fs = std::filesystem;
    const scratch::folder tmp("snap");
    const fs::path& dir = tmp.path();
    {
        std::FILE* f = std::fopen((dir / "victim").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("keep me", f);
        std::fclose(f);
    }
    fs::create_symlink(dir / "victim", dir / "shot.png");
    ASSERT_EQ(plat::grsnapshot((dir / "shot.png").string()), 0);
    EXPECT_EQ(fs::file_size(dir / "victim"), 7u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "shot.png")));

    // The key follows the data folder as it is when pressed.
    std::string folder = "./";
    plat::grsnapfollow(&folder);
    folder = dir.string();
    const std::string first = plat::detail::grsnapkey(), second = plat::detail::grsnapkey();
    plat::grsnapfolder(".");
    int pictures = 0;
    for (const auto& e : fs::directory_iterator(dir))
        pictures += e.path().filename().string().rfind("qmx-", 0) == 0;
    // Should the clock pass a second between the two, the names differ anyway.
    EXPECT_EQ(pictures, 2) << first << " / " << second;
}

}  // namespace

namespace {

TEST_F(Graphics, TheTextScreenWrittenInAGraphicsModeShowsOnIt)
{
    // As on the PC's one screen: a message box drawn with the text verbs
    // while a picture shows appears on the picture, and restoring the saved
    // page restores the picture under it.
    plat::grline(0, 40, 639, 40, 12);
    const auto before = plat::detail::graph().fb;
    plat::vidpcopy(0, 1);
    plat::vidcolor(14, 1);
    plat::vidlocate(3, 5);
    plat::vidprint("\xDB ");
    EXPECT_EQ(plat::grpixel(32, 32), 14);
    EXPECT_EQ(plat::grpixel(39, 47), 14);
    EXPECT_EQ(plat::grpixel(40, 40), 1);  // the blank shows its background
    EXPECT_EQ(plat::grpixel(48, 40), 12);
    EXPECT_EQ(plat::grtext(3).substr(4, 2), "\xDB ");
    plat::vidpcopy(1, 0);
    EXPECT_EQ(plat::detail::graph().fb, before);
    EXPECT_EQ(plat::grtext(3).substr(4, 2), "  ");
}

}  // namespace

namespace {

// Runs with the font packages as this machine has them; the end-to-end test
// fonts_missing_test.sh runs it again with each package's folder hidden.
TEST(Fonts, AMissingFontPackageIsNamedAndNothingBreaks)
{
    const bool unifont = access("/usr/share/unifont/unifont.hex", R_OK) == 0;
    const bool console = access("/usr/share/consolefonts/Uni2-VGA14.psf.gz", R_OK) == 0 &&
                         access("/usr/share/consolefonts/Uni2-VGA8.psf.gz", R_OK) == 0;
    const std::string why = plat::grfontreason();
    plat::frontstart(plat::fe_headless);
    ASSERT_EQ(plat::grscreen(plat::grega), 0);
    plat::grlocate(1, 1);
    plat::grprint("Press any key");
    EXPECT_EQ(plat::grtext(1).substr(0, 13), "Press any key");
    if (!unifont) {
        EXPECT_NE(why.find("install the Debian package unifont"), std::string::npos) << why;
        EXPECT_EQ(plat::detail::glyph(16, 'A'), nullptr);
        ASSERT_EQ(plat::grscreen(plat::grtextmode), 0);
        EXPECT_NE(plat::grsnapshot("/tmp/qmxnofont.png"), 0);
        EXPECT_NE(plat::grsnapreason().find("unifont"), std::string::npos);
    } else if (!console) {
        EXPECT_NE(why.find("install the Debian package console-setup-linux"), std::string::npos) << why;
        // Squeezed from unifont meanwhile: 'A' keeps its crossbar.
        const uint8_t* a14 = plat::detail::glyph(14, 'A');
        ASSERT_NE(a14, nullptr);
        EXPECT_EQ(a14[8], 0x7E);
    } else {
        EXPECT_EQ(why, "");
    }
    plat::grscreen(plat::grtextmode);
}

}  // namespace
