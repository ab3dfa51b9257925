// The abscissae of a coming run in every trigger mode, the arithmetic of the
// fast modes (single-precision running sums, products beyond 32 bits) and the
// memory check that refuses runs the budget cannot hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquisition/abscissa.h"
#include "acquisition/memory.h"
#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

class AcqFillcorx : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        memorybudget = 1e9;
    }
    // Row 0 = (direction, start), then (count, step) rows.
    static void sequence(int direction, int start, const std::vector<std::pair<int, int>>& rows)
    {
        for (auto& r : trigseq)
            r[1] = r[2] = 0;
        trigseq[0][1] = direction;
        trigseq[0][2] = start;
        for (size_t i = 0; i < rows.size(); ++i) {
            trigseq[i + 1][1] = rows[i].first;
            trigseq[i + 1][2] = rows[i].second;
        }
    }
    static std::vector<double> first(size_t n)
    {
        return {abscissa.begin(), abscissa.begin() + static_cast<long>(n)};
    }
};

TEST_F(AcqFillcorx, TimerModeAddsStepsAndEndsWithZero)
{
    trsmode = 1;
    sequence(1, 0, {{25, 10}});
    fillcorx();
    EXPECT_EQ(lastindex, 25);
    ASSERT_EQ(abscissa.size(), 27u);
    for (int i = 0; i <= 25; ++i)
        EXPECT_EQ(abscissa[i], 10.0 * i) << i;
    EXPECT_EQ(abscissa[26], 0);
}

TEST_F(AcqFillcorx, EncoderModesFollowTheDirection)
{
    trsmode = 4;
    sequence(-1, 100, {{3, 5}, {2, 10}});
    fillcorx();
    EXPECT_EQ(lastindex, 5);
    ASSERT_EQ(abscissa.size(), 7u);
    EXPECT_EQ(first(7), (std::vector<double>{100, 95, 90, 85, 75, 65, 0}));
}

TEST_F(AcqFillcorx, RowsAfterTheFirstEmptyRowAreIgnored)
{
    trsmode = 3;
    sequence(1, 0, {{2, 1}, {0, 0}, {7, 100}});
    fillcorx();
    EXPECT_EQ(lastindex, 2);
    EXPECT_EQ(first(4), (std::vector<double>{0, 1, 2, 0}));
}

TEST_F(AcqFillcorx, FastModesInMicroseconds)
{
    struct row {
        const char* timemode;
        std::vector<double> expected;
    } rows[] = {
        {"SSY", {0, 1000, 2000, 5005, 6005, 7005, 10010}},
        {"IFT", {0, 1000, 2000, 5000, 6005, 7005, 10000}},
    };
    for (const auto& r : rows) {
        SetUp();
        trsmode = 2;
        timemode = r.timemode;
        fastrepetitive = 2;
        fastincrement = 5;
        fastperiod = 5000;
        sequence(1, 0, {{2, 1}});
        fillcorx();
        EXPECT_EQ(lastindex, 6) << r.timemode;
        ASSERT_EQ(abscissa.size(), 7u) << r.timemode;
        EXPECT_EQ(first(7), r.expected) << r.timemode;
    }
}

TEST_F(AcqFillcorx, SlowMode2AndUnknownTimeReference)
{
    // Not fast: milliseconds as in mode 1.
    trsmode = 2;
    sequence(1, 3, {{2, 4}});
    fillcorx();
    EXPECT_EQ(lastindex, 2);
    EXPECT_EQ(first(4), (std::vector<double>{3, 7, 11, 0}));
    // Fast with a time reference neither SSY nor IFT: the start in us, the
    // steps as they are, room for every repetition.
    fastrepetitive = 3;
    timemode = "XYZ";
    fillcorx();
    EXPECT_EQ(lastindex, 2);
    ASSERT_EQ(abscissa.size(), 10u);
    EXPECT_EQ(first(4), (std::vector<double>{3000, 3004, 3008, 0}));
}

TEST_F(AcqFillcorx, RepetitionCountsFromAnEditedSettingsFile)
{
    // Below 1 in mode 2: one pass, and the array holds what is written.
    trsmode = 2;
    fastrepetitive = 0.5f;
    sequence(1, 0, {{4, 1}});
    fillcorx();
    EXPECT_EQ(lastindex, 4);
    ASSERT_EQ(abscissa.size(), 6u);
    EXPECT_EQ(abscissa[5], 0);
    // 2.5 makes three passes of the repetition loop.
    fastrepetitive = 2.5f;
    timemode = "SSY";
    fastperiod = 100;
    fillcorx();
    EXPECT_EQ(lastindex, 15);
    ASSERT_EQ(abscissa.size(), 16u);
    EXPECT_EQ(abscissa[15], 300);
}

TEST_F(AcqFillcorx, FastShiftsAndPeriodsAreExact)
{
    // 3 x 16777215 is 50331645, which a single-precision running sum rounds
    // to 50331644; the same for the shifts by the increment.
    struct row {
        const char* timemode;
        float increment, period;
        double third;  // the start of the repetition after the third
    } rows[] = {
        {"SSY", 0, 16777215, 50331645},
        {"SSY", 16777215, 0, 50331645},
        {"IFT", 0, 16777215, 50331645},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.timemode);
        SetUp();
        trsmode = 2;
        timemode = r.timemode;
        fastrepetitive = 3;
        fastincrement = r.increment;
        fastperiod = r.period;
        sequence(1, 0, {{1, 0}});
        fillcorx();
        EXPECT_EQ(lastindex, 6);
        EXPECT_EQ(abscissa[2], r.third / 3);
        EXPECT_EQ(abscissa[4], r.third / 3 * 2);
        EXPECT_EQ(abscissa[6], r.third);
    }
}

TEST_F(AcqFillcorx, ProductsBeyond32BitsAreCarried)
{
    // 3,000,000 ms and 5,000,000 ms are beyond 2^31 us.
    trsmode = 2;
    timemode = "IFT";
    fastrepetitive = 2;
    fastperiod = 1;
    sequence(1, 3000000, {{1, 5000000}});
    fillcorx();
    EXPECT_EQ(abscissa[0], 3e9);
    EXPECT_EQ(abscissa[1], 8e9);
    EXPECT_EQ(abscissa[2], 3e9 + 1);
}

TEST_F(AcqFillcorx, ExternalTriggersLeaveTheArrayToTheDecoder)
{
    for (int mode : {6, 7}) {
        SetUp();
        trsmode = static_cast<int16_t>(mode);
        abscissa.assign(50, 7.0);
        fillcorx();
        EXPECT_EQ(lastindex, 0);
        EXPECT_EQ(abscissa.size(), 50u);
        EXPECT_EQ(abscissa[0], 0);
    }
}

TEST_F(AcqFillcorx, MemoryBudgetPerPoint)
{
    // 26 points at what each really takes: the abscissa (8 bytes), and per
    // channel the individual and cumulated values (24 with their unused
    // column 0) and the marker (1): 33 bytes with one channel, 58 with two;
    // none without a channel.
    struct row {
        int16_t chanmode;
        double budget;
        bool fits;
    } rows[] = {
        {1, 26 * 33, true}, {1, 26 * 33 - 1, false}, {2, 26 * 33, true},
        {3, 26 * 58, true}, {3, 26 * 58 - 1, false}, {0, 1e12, false},
    };
    for (const auto& r : rows) {
        SetUp();
        trsmode = 1;
        chanmode = r.chanmode;
        memorybudget = r.budget;
        chana.assign(200, {1.0, 1.0, 1.0});
        if (!r.fits)
            plat::keywhen("Not enough memory", {13});
        fillcorx();
        EXPECT_TRUE(plat::keyscriptdone()) << r.chanmode << " " << r.budget;
        EXPECT_EQ(lastindex, r.fits ? 25 : -1) << r.chanmode << " " << r.budget;
        EXPECT_EQ(abscissa.size(), r.fits ? 27u : 11u);
        // The previous data are gone either way.
        ASSERT_EQ(chana.size(), 11u);
        EXPECT_EQ(chana[5][1], 0);
    }
}

TEST_F(AcqFillcorx, SystemMemoryWhenNoBudget)
{
    memorybudget = 0;
    EXPECT_GT(memoryfree(), 1e6);
    memorybudget = 1234;
    EXPECT_EQ(memoryfree(), 1234);
}

}  // namespace
