// Rearrangement of fast-mode data: the new order of the points, the
// abscissae in both time references, markers, drift, channels that are off,
// incomplete repetitions and the two refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "acquisition/abscissa.h"
#include "acquisition/arrange.h"
#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

class AcqArrange : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        trsmode = 2;
        header[3] = "Channel A : gain = 1";
        header[4] = "Channel B : gain = 1";
    }
    // Points 0..count; channel A holds the old index, B ten times it.
    static void points(int count, int reps)
    {
        resizedata(count);
        pointcount = static_cast<float>(count);
        fastrepetitive = static_cast<float>(reps);
        for (int i = 0; i <= count; ++i) {
            abscissa[i] = 100.0 * i;
            chana[i] = {0, static_cast<double>(i), 1000.0 + i};
            chanb[i] = {0, 10.0 * i, 0};
        }
    }
    // Runs arrangedata, answering its closing box; true when it closed as expected.
    static bool arrange()
    {
        plat::keywhen(" Data arranged ", {13});
        arrangedata();
        return plat::keyscriptdone();
    }
    static std::vector<int> order()
    {
        std::vector<int> v;
        for (int i = 0; i <= static_cast<int>(pointcount); ++i)
            v.push_back(static_cast<int>(chana[i][1]));
        return v;
    }
};

TEST_F(AcqArrange, InterleavesTheRepetitionsAndCarriesMarkers)
{
    points(11, 3);
    flaga[5] = '!';
    flagb[7] = '!';
    header[7] = "CMS,3,0,0 per.: .1[ms] Not arr.";
    ASSERT_TRUE(arrange());
    EXPECT_EQ(order(), (std::vector<int>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    EXPECT_EQ(header[7], "CMS,3,0,0 per.: .1[ms] Arra.");  // the data set says so
    EXPECT_EQ(chana[3][2], 1001);                          // cumulated values move with their points
    EXPECT_EQ(chanb[3][1], 10);
    EXPECT_EQ(std::string(flaga.begin(), flaga.begin() + 12), "    !       ");
    EXPECT_EQ(std::string(flagb.begin(), flagb.begin() + 12), "          ! ");
    EXPECT_EQ(arranged, 1);
    // The box is gone again.
    EXPECT_EQ(plat::vidtext(14).find("Data arranged"), std::string::npos);
}

TEST_F(AcqArrange, SsyAbscissaFromTheSequence)
{
    points(11, 3);
    timemode = "SSY";
    fastincrement = 250;
    fastperiod = 100000;
    // As acquired: repetition r shifted by r increments and r periods.
    const double acquired[] = {0,      1000,   2000,   3000,   100250, 101250,
                               102250, 103250, 200500, 201500, 202500, 203500};
    for (int i = 0; i < 12; ++i)
        abscissa[i] = acquired[i];
    ASSERT_TRUE(arrange());
    const std::vector<double> expected{0, 250, 500, 1000, 1250, 1500, 2000, 2250, 2500, 3000, 3250, 3500};
    EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 12), expected);
}

// The abscissae as the run computes them, then arranged: several
// subsequences keep their own intervals in both time references.
TEST_F(AcqArrange, SeveralSubsequencesInBothTimeReferences)
{
    struct row {
        const char* timemode;
        std::vector<double> expected;
    } rows[] = {
        {"SSY", {0, 5, 10, 1000, 1005, 2000, 2005, 5000, 5005}},
        {"IFT", {0, 0, 0, 1000, 1005, 2000, 2005, 5000, 5005}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.timemode);
        timemode = r.timemode;
        fastrepetitive = 2;
        fastincrement = 5;
        fastperiod = 10000;
        trigseq[0][2] = 0;
        trigseq[1][1] = 2;
        trigseq[1][2] = 1;
        trigseq[2][1] = 1;
        trigseq[2][2] = 3;
        fillcorx();
        ASSERT_EQ(lastindex, 8);
        const std::vector<double> acquired(abscissa.begin(), abscissa.begin() + 9);
        points(8, 2);
        std::copy(acquired.begin(), acquired.end(), abscissa.begin());
        arranged = 0;
        ASSERT_TRUE(arrange());
        EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 9), r.expected);
    }
}

// Periods past 2^24 us: the repetitions' starts are exact products, so the
// arranged time keeps rising by the increment within each group.
TEST_F(AcqArrange, LongPeriodsStayInTimeOrder)
{
    timemode = "SSY";
    fastrepetitive = 4;
    fastincrement = 1;
    fastperiod = 16777215;  // exact in single precision; 3 periods are not
    trigseq[0][2] = 0;
    trigseq[1][1] = 1;
    trigseq[1][2] = 16777;
    fillcorx();
    ASSERT_EQ(lastindex, 8);
    EXPECT_EQ(abscissa[6], 3.0 + 3.0 * 16777215);
    const std::vector<double> acquired(abscissa.begin(), abscissa.begin() + 9);
    points(8, 4);
    std::copy(acquired.begin(), acquired.end(), abscissa.begin());
    ASSERT_TRUE(arrange());
    EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 9),
              (std::vector<double>{0, 1, 2, 3, 4, 16777000, 16777001, 16777002, 16777003}));
}

TEST_F(AcqArrange, IftAbscissaMovedBackByThePeriods)
{
    points(5, 2);
    timemode = "IFT";
    fastperiod = 5000;
    const double acquired[] = {0, 1000, 2000, 5005, 6005, 7005};
    for (int i = 0; i < 6; ++i)
        abscissa[i] = acquired[i];
    ASSERT_TRUE(arrange());
    EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 6),
              (std::vector<double>{0, 5, 1000, 1005, 2000, 2005}));
    // Long periods keep their microseconds (a single-precision copy would not).
    points(3, 2);
    arranged = 0;
    fastperiod = 999999936;  // exact in single precision
    abscissa[2] = 999999936.0 + 1001;
    ASSERT_TRUE(arrange());
    EXPECT_EQ(abscissa[1], 1001);
}

TEST_F(AcqArrange, DriftIsTakenOutOnce)
{
    points(3, 2);
    timemode = "SSY";
    drift = {0, 2000, 0};  // 2 per us on A
    header[4] = "Channel B : OFF";
    chanb[2][1] = 77;
    ASSERT_TRUE(arrange());
    // Old point 2 (abscissa 200, 100 after point 1) comes first after point 0.
    EXPECT_EQ(chana[1][1], 2 - 2.0 * 100);
    EXPECT_EQ(chana[1][2], 1002 - 2.0 * 200);
    EXPECT_EQ(drift[1], 0);
    // Channel B is off: neither corrected nor moved.
    EXPECT_EQ(chanb[2][1], 77);
    EXPECT_EQ(chanb[1][1], 10);

    plat::keywhen("Data is already arranged", {13});
    arrangedata();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(chana[1][1], 2 - 2.0 * 100);
}

TEST_F(AcqArrange, TheTriggerThatClosesTheLastRepetition)
{
    // Ten points, three repetitions of three, and the trigger that closes
    // the last repetition: it starts a fourth one, at its position 0.
    points(9, 3);
    timemode = "SSY";
    fastperiod = 100;
    ASSERT_TRUE(arrange());
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 6, 9, 1, 4, 7, 2, 5, 8}));
    EXPECT_EQ(abscissa[3], 900 - 3 * 100);
    EXPECT_EQ(abscissa[9], 800 - 2 * 100);

    // As the instrument delivers them: three repetitions of a start and two
    // triggers 2000 us apart, each 1000 us later in its 50000 us period;
    // the arranged curve spans one repetition and rises in time order.
    points(9, 3);
    arranged = 0;
    fastperiod = 50000;
    fastincrement = 1000;
    const double acquired[] = {0, 2000, 4000, 51000, 53000, 55000, 102000, 104000, 106000, 153000};
    std::copy(std::begin(acquired), std::end(acquired), abscissa.begin());
    ASSERT_TRUE(arrange());
    EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 10),
              (std::vector<double>{0, 1000, 2000, 3000, 2000, 3000, 4000, 4000, 5000, 6000}));

    // Beyond that (a repetition broken off), points keep their place.
    points(10, 3);
    arranged = 0;
    fastperiod = 100;
    ASSERT_TRUE(arrange());
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8}));
    points(10, 4);  // repetitions of two, then three points: they stay
    arranged = 0;
    ASSERT_TRUE(arrange());
    EXPECT_EQ(order(), (std::vector<int>{0, 2, 4, 6, 1, 3, 5, 7, 8, 9, 10}));
    EXPECT_EQ(abscissa[10], 1000);  // as acquired
    // Fewer points than repetitions: nothing is complete, nothing moves.
    points(1, 3);
    arranged = 0;
    ASSERT_TRUE(arrange());
    EXPECT_EQ(order(), (std::vector<int>{0, 1}));
}

TEST_F(AcqArrange, NoData)
{
    pointcount = 0;
    plat::keywhen("No data", {13});
    arrangedata();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(arranged, 1);
}

}  // namespace
