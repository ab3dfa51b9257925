// The texts the status panel, the data header and the TRI command take from
// the instrument settings: channels and drift, trigger modes, the trigger
// sequence, the short circuits, the fast mode commands. No link is open, so
// the channel texts come from the program's own settings.
#include <gtest/gtest.h>

#include <climits>

#include "core/globals.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
#include "instrument/subcmd.h"
#include "instrument/trigmode.h"
#include "instrument/trigseq.h"
#include "platform/frontend.h"

namespace {

// Sets the global settings by hand and compares the texts built from them character by character,
// trailing blanks included. SetUp returns the settings to their defaults before each test, but
// inside a test they carry over from one table row to the next. texttri also writes: it corrects
// the sign and start cells it reads, so its test checks trigseq after the text.
class Texts : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        linkstate = 2;
    }
};

std::string sp(size_t n)
{
    return std::string(n, ' ');
}

TEST_F(Texts, ChannelSummaryAndChannelTexts)
{
    struct row {
        int16_t mode;
        float a, b;
        std::string summary, texta, textb;
    };
    // chanmode 3 has both channels on, 1 only A, 2 only B and 0 none. In mode 0 the summary says
    // OFF twice, while the single texts are blank.
    const row rows[] = {
        {3, 10, 10, "Channel A : gain = 10    -  Channel B : gain = 10    " + sp(2),
         "Channel A : gain = 10    " + sp(10), "Channel B : gain = 10    " + sp(10)},
        {1, 1000, 5, "Channel A : gain = 1000  -  Channel B : OFF" + sp(12),
         "Channel A : gain = 1000  " + sp(10), "Channel B : OFF" + sp(20)},
        {2, 5, 2.5f, "Channel A : OFF  -  Channel B : gain = 2.5   " + sp(10), "Channel A : OFF" + sp(20),
         "Channel B : gain = 2.5   " + sp(10)},
        {0, 10, 10, "Channel A : OFF  -  Channel B : OFF" + sp(20), sp(35), sp(35)},
    };
    for (const auto& r : rows) {
        chanmode = r.mode;
        gaina = r.a;
        gainb = r.b;
        EXPECT_EQ(textcha(0), r.summary) << "mode " << r.mode;
        EXPECT_EQ(textcha(1), r.texta) << "mode " << r.mode;
        EXPECT_EQ(textcha(2), r.textb) << "mode " << r.mode;
        // A channel with a gain takes 25 characters, the dash with its blanks 3, the other channel
        // 25, and 2 blanks make 55; shorter OFF texts are filled up at the end.
        EXPECT_EQ(textcha(0).size(), 55u);
    }
    EXPECT_EQ(textcha(5), "");
    EXPECT_EQ(textcha(-1), "");
}

TEST_F(Texts, DriftTextsRoundDown)
{
    struct row {
        int16_t kind, us;
        double rate;
        std::string text;
    };
    // The scaled value is rounded down, not to the nearest: 1.25 gives floor(12.5) = 12 and so
    // 1.2. Pulse data keep three decimals, so -0.0125 becomes -13 thousandths. A positive value
    // has a blank in the place of the sign.
    const row rows[] = {
        {1, 0, -1.25, "Drift = -1.3 * 10-8 Vs/s"},  // floor(-12.5) = -13
        {1, 0, 1.25, "Drift =  1.2 * 10-8 Vs/s"},
        {1, 1, 0.00125, "Drift =  1.2 * 10-8 Vs/s"},  // us data: the rate is per ms
        {2, 0, 0.0125, "Drift =  .012 * 10-8 Vs/pls"},
        {2, 0, -0.0125, "Drift = -.013 * 10-8 Vs/pls"},
        {1, 0, 0, "Drift =  0 * 10-8 Vs/s"},
    };
    // The data set's own abscissa counts, not the trigger mode now in force.
    trsmode = 2;
    fastrepetitive = 10;
    for (const auto& r : rows) {
        abscissakind = r.kind;
        abscissaus = r.us;
        drift[1] = r.rate;
        drift[2] = -r.rate;
        EXPECT_EQ(textcha(3), r.text) << r.rate;
        EXPECT_EQ(textcha(4).substr(0, 8), "Drift = ");
    }
    // The loop compares only the start of the channel B text. drift[1] is 0 since the last row, so
    // this -1.3 can come only from drift[2].
    drift[2] = -1.25;
    abscissakind = 1;
    abscissaus = 0;
    EXPECT_EQ(textcha(4), "Drift = -1.3 * 10-8 Vs/s");
}

TEST_F(Texts, TriggerModeTexts)
{
    EXPECT_EQ(texttr(1), "Timer" + sp(43));
    EXPECT_EQ(texttr(2), "Timer with external synchronization" + sp(13));
    EXPECT_EQ(texttr(4), "Linear incremental encoder with reference signal");
    EXPECT_EQ(texttr(7), "External trigger with synchronization" + sp(11));
    encodercycles = 1024;
    EXPECT_EQ(texttr(5), "Rotational incremental encoder with 1024 cycles ");
    // Mode + 10 gives the wording with the letter n in place of the cycle number.
    EXPECT_EQ(texttr(15), "Rotational incremental encoder with n cycles    ");
    encodercycles = 7;
    EXPECT_EQ(texttr(5), "Rotational incremental encoder with 7 cycles    ");
    // Longer replacements are cut at character 48.
    encodercycles = 123456789012.0f;
    // The words before the number take 36 characters and the number 12, so the 48 are full and the
    // word cycles is lost.
    EXPECT_EQ(texttr(5), "Rotational incremental encoder with 1.234568E+11");
    for (int n = 1; n <= 7; ++n) {
        EXPECT_EQ(texttr(static_cast<int16_t>(n)).size(), 48u) << n;
        EXPECT_EQ(texttr(static_cast<int16_t>(n + 10)).size(), 48u) << n;
    }
    for (int16_t n : {0, 8, 10, 18, -1})
        EXPECT_EQ(texttr(n), "") << n;
}

TEST_F(Texts, TriggerSequenceText)
{
    EXPECT_EQ(texttri(), "+,0/25,10");

    struct row {
        int16_t mode;
        int32_t sign, start;
        std::string text;
        int32_t signafter, startafter;
    };
    const row rows[] = {
        {3, -1, -100, "-,-100/25,10", -1, -100},
        {4, -1, -100, "-,-100/25,10", -1, -100},
        {5, -1, -100, "-,100/25,10", -1, 100},  // mode 5: no negative start
        {1, -1, -100, "+,100/25,10", 1, 100},   // timer: no sign either
        {2, 1, 7, "+,7/25,10", 1, 7},
        {6, -1, -100, "irrelevant for this mode", 1, 100},
        {3, 1, INT32_MIN, "+,-2147483648/25,10", 1, INT32_MIN},
        {1, 1, INT32_MIN, "+,2147483647/25,10", 1, INT32_MAX},
    };
    for (const auto& r : rows) {
        trsmode = r.mode;
        trigseq[0][1] = r.sign;
        trigseq[0][2] = r.start;
        EXPECT_EQ(texttri(), r.text) << "mode " << r.mode;
        // The corrected cells are stored, in mode 6 too, where the text does not show them.
        // INT32_MIN has no positive counterpart in 32 bits, so mode 1 stores INT32_MAX.
        EXPECT_EQ(trigseq[0][1], r.signafter) << "mode " << r.mode;
        EXPECT_EQ(trigseq[0][2], r.startafter) << "mode " << r.mode;
    }

    // The sequence ends at the first row without intervals.
    trsmode = 1;
    // Row 3 stays empty and ends the text, so row 4 is left out although it is filled.
    trigseq[0][2] = 0;
    trigseq[2][1] = 3;
    trigseq[2][2] = 99999999;
    trigseq[4][1] = 8;
    trigseq[4][2] = 1;
    EXPECT_EQ(texttri(), "+,0/25,10/3,99999999");
    for (int k = 1; k <= 20; ++k) {
        trigseq[k][1] = k;
        trigseq[k][2] = 2 * k;
    }
    const std::string all = texttri();
    EXPECT_EQ(all.substr(all.size() - 6), "/20,40");
    EXPECT_EQ(trigcount(), 210);
}

TEST_F(Texts, SequenceSumsDoNotOverflow)
{
    for (int k = 1; k <= 20; ++k) {
        trigseq[k][1] = 99999999;
        trigseq[k][2] = 99999999;
    }
    EXPECT_EQ(trigcount(), 20 * 99999999LL);
    EXPECT_EQ(trigspan(), 20 * 99999999LL * 99999999LL);
    // Cells from a settings file may be larger still: the span saturates.
    for (int k = 1; k <= 20; ++k)
        trigseq[k][1] = trigseq[k][2] = INT32_MAX;
    // One row gives INT32_MAX squared, about 4.61e18. Two rows still fit below INT64_MAX; the
    // third goes past it.
    EXPECT_EQ(trigspan(), INT64_MAX);
    EXPECT_EQ(trigcount(), 20LL * INT32_MAX);
    // An empty first row ends the sequence, so both sums are 0 although rows 2 to 20 are full.
    trigseq[1][1] = 0;
    EXPECT_EQ(trigspan(), 0);
    EXPECT_EQ(trigcount(), 0);
}

TEST_F(Texts, ShortCircuitText)
{
    iscstate = 0;
    EXPECT_EQ(textisc(), sp(42));
    iscstate = 1;
    EXPECT_EQ(textisc(), "Internal short circuit on channel A       ");
    iscstate = 2;
    EXPECT_EQ(textisc(), "Internal short circuit on channel B       ");
    iscstate = 3;
    EXPECT_EQ(textisc(), "Internal short circuit on channels A and B");
    iscstate = 4;
    EXPECT_EQ(textisc(), "");
}

TEST_F(Texts, FastModeCommandsAndVersion)
{
    fastrepetitive = 10;
    fastincrement = 25;
    timemode = "IFT";
    breakonoverrange = "NO ";
    // The last field of CMS is 1 for IFT and 0 for SSY. NBO is 1 for NO and 0 for YES.
    EXPECT_EQ(cmscommand(), "CMS,10,25,1");
    EXPECT_EQ(nbocommand(), "NBO,1");
    fastrepetitive = 5;
    fastincrement = 0.5f;
    timemode = "SSY";
    breakonoverrange = "YES";
    EXPECT_EQ(cmscommand(), "CMS,5,.5,0");
    EXPECT_EQ(nbocommand(), "NBO,0");

    EXPECT_TRUE(fastoption("QMX7300 Vers 2.1-F"));
    EXPECT_TRUE(fastoption("xx-A Vers 3.0-Fast"));  // the "-" after "Vers" counts
    // Each refused text lacks one thing the option needs: the F, the dash before it, the word
    // Vers, or anything after the dash.
    EXPECT_FALSE(fastoption("QMX7300 Vers 2.1-S"));
    EXPECT_FALSE(fastoption("QMX7300 Vers 2.1 F"));
    EXPECT_FALSE(fastoption("QMX7300 2.1-F"));
    EXPECT_FALSE(fastoption("QMX7300 Vers 2.1-"));
    EXPECT_FALSE(fastoption(""));
}

}  // namespace
