// The evaluation of the status words: status word 1 and 2 replies from an
// instrument on a pseudo-terminal, with the flags, results, follow-up
// commands and message boxes each one gives; status word 3's mode; the run
// error texts.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "tests/unit/link_fakeinst.h"

namespace {

using fakeinst::instrument;
using fakeinst::replies;

// Each test plays one instrument on its own pseudo-terminal, opens the link to it and compares
// what the status code leaves behind with a table row. The results land in globals such as
// linkstate and errorruntext, so a case opens the line first, then clears the flags, then reads,
// and only then compares. Message boxes are answered by keys scripted before the read. The last
// two tests call the evaluation directly and need no instrument.
class Status : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
    }
    // The instrument is a local of the test body, so it has already hung up when the port is
    // closed here.
    void TearDown() override { closecom(); }
    void open(instrument& inst)
    {
        comportpath[1] = inst.path();
        ASSERT_EQ(opencom(), 0);
        // Set by hand because no start-up test runs here; the instrument's command list therefore
        // begins with the command under test.
        linkstate = 0;
    }
    static void clearflags()
    {
        overrangeseen = runended = calcended = syncseen = inststartstop = autotestfailed = 0;
        // "none" stands for untouched: a row that expects it proves that no error text was stored.
        errorruntext = "none";
    }
    // The words come in a fixed order, each with a trailing space, so the tables must spell them
    // alike: "calc sync ", not "sync calc".
    static std::string flags()
    {
        std::string f;
        if (overrangeseen)
            f += "over ";
        if (runended)
            f += "run ";
        if (calcended)
            f += "calc ";
        if (syncseen)
            f += "sync ";
        if (inststartstop)
            f += "startstop ";
        if (autotestfailed)
            f += "autotest ";
        return f;
    }
};

TEST_F(Status, WordOne)
{
    // A non-zero result is 9 minus the position of the deciding 1, counted from 1 at the left.
    // "00011000" has positions 4 and 5 set: both flags rise, but position 5 decides and gives 4.
    // In "10100001" position 8 wins over position 3 and gives 1.
    struct row {
        const char* word1;
        const char* word2;  // the reply to STB,2 where it is read
        int16_t result;
        const char* flags;
        const char* sent;     // commands after STB,1
        const char* message;  // errorruntext after it, "none" when no box was shown
    } rows[] = {
        {"00000000", "", 0, "", "", "none"},
        {"00011000", "", 4, "over run ", "CVR,*", "none"},
        {"00001100", "", 3, "run calc ", "", "none"},
        {"00000101", "", 3, "calc sync ", "", "none"},
        {"00100000", "", 6, "", "", "none"},
        {"00000001", "", 1, "sync ", "", "none"},
        {"10000000", "00000001", 8, "", "STB,2", "Overlap timeout : run stopped"},
        {"10000000", "00100000", 8, "startstop ", "STB,2", "none"},
        {"10110000", "", 6, "over ", "CVR,*", "none"},  // a refusal wins over the overrange and word 2
        {"10100000", "00000001", 6, "", "STB,2", "Overlap timeout : run stopped"},
        {"00110000", "", 6, "over ", "CVR,*", "none"},
        {"10010000", "", 5, "over ", "CVR,*", "none"},  // overrange wins over word 2
        {"10100001", "00000000", 1, "sync ", "STB,2", "none"},
        {"0001100", "", 0, "", "", "none"},  // 7 characters: nothing
        {"000110000", "", 0, "", "", "none"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.word1);
        // An empty word2 is still answered, with a bare CR LF; the list of commands is what shows
        // whether STB,2 was sent.
        instrument inst(replies({{"STB,1", r.word1}, {"STB,2", r.word2}}));
        // From the second row on, the port is still open on the previous row's terminal, whose
        // instrument is gone.
        closecom();
        open(inst);
        clearflags();
        if (std::string(r.message) != "none")
            plat::keyscript({13});
        EXPECT_EQ(readstatus1(), r.result);
        EXPECT_EQ(flags(), r.flags);
        EXPECT_EQ(errorruntext, r.message);
        // The box must have used up the scripted key; a key left over would answer a box in a
        // later row.
        EXPECT_FALSE(plat::keywaiting());
        std::vector<std::string> expect = {"STB,1"};
        if (*r.sent)
            expect.push_back(r.sent);
        // CVR,* gets no reply from this script, so readstatus1 can return before the instrument's
        // thread has noted the command.
        ASSERT_TRUE(inst.waitcommands(expect.size()));
        EXPECT_EQ(inst.commands(), expect);
        EXPECT_EQ(linkstate, 0);
    }
}

TEST_F(Status, WordTwo)
{
    // Results follow the same 9 minus position: "00110000" gives 6 from position 3, ahead of
    // position 4. In "00001001" position 8 gives 1, and position 5 does not raise the autotest
    // flag.
    struct row {
        const char* word2;
        int16_t result;
        const char* flags;
        const char* message;
    } rows[] = {
        {"00000000", 0, "", "none"},
        {"00010000", 5, "", "none"},
        {"00110000", 6, "startstop ", "none"},
        {"00001001", 1, "", "Overlap timeout : run stopped"},  // autotest not set
        {"00000010", 2, "", "Data buffer full  : run stopped"},
        {"00000100", 3, "", "Encoder count error"},
        {"00001000", 4, "autotest ", "Autotest failed"},
        {"0000", 0, "", "none"},  // short: nothing in positions 5 to 8
        {"", 0, "", "none"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.word2);
        instrument inst(replies({{"STB,2", r.word2}}));
        closecom();
        open(inst);
        clearflags();
        if (std::string(r.message) != "none")
            plat::keyscript({13});
        EXPECT_EQ(readstatus2(), r.result);
        EXPECT_EQ(flags(), r.flags);
        EXPECT_EQ(errorruntext, r.message);
        EXPECT_FALSE(plat::keywaiting());
    }
}

TEST_F(Status, WordOneIsNotEvaluatedAfterAFailedRead)
{
    // This word would raise several flags if it were evaluated, so empty flags show that the
    // failed read stopped the evaluation.
    auto inst = std::make_unique<instrument>(replies({{"STB,1", "00011111"}}));
    open(*inst);
    inst->hangup();
    clearflags();
    EXPECT_EQ(readstatus1(), 0);
    EXPECT_EQ(flags(), "");
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
}

TEST_F(Status, StaleCharactersBeforeAStatusReadAreDropped)
{
    instrument inst(replies({{"STB,1", "00001000"}}));
    open(inst);
    inst.send("11111111\r\n");
    ASSERT_TRUE(inst.waitsent(1));
    clearflags();
    // Whether or not the stale word has reached the buffer yet, it is not
    // taken for the reply once it is there.
    ASSERT_EQ(plat::serwait(5000), 1);
    // The stale word has position 4 set and would add "over "; 4 with "run " alone can only come
    // from the fresh reply.
    EXPECT_EQ(readstatus1(), 4);
    EXPECT_EQ(flags(), "run ");
}

TEST_F(Status, ModeOfWordThree)
{
    // The first three characters weigh 4, 2 and 1, each taken as a digit; a missing or non-digit
    // one counts 0. So "02" gives 2 * 2 = 4 and "-11" gives 2 + 1 = 3.
    struct row {
        const char* word3;
        int16_t mode;
    } rows[] = {
        {"101", 5}, {"111", 7}, {"000", 0}, {"001", 1}, {"110xxxxx", 6},
        {"", 0},    {"1", 4},   {"a1b", 2}, {"02", 4},  {"-11", 3},
    };
    for (const row& r : rows)
        EXPECT_EQ(statusmode(r.word3), r.mode) << r.word3;
}

TEST_F(Status, RunErrorTexts)
{
    errorruntext = "Run broken";
    // Kind 3 hands back the text already stored, so it is checked before the other calls replace
    // it.
    EXPECT_EQ(errorrun(3, 1), "Run broken");
    EXPECT_EQ(errorrun(1, 5), "Overrange occured");
    EXPECT_EQ(errorrun(1, 4), "Overrange occured");
    EXPECT_EQ(errorrun(2, 1), "Overlap timeout : run stopped");
    EXPECT_EQ(errorrun(2, 2), "Data buffer full  : run stopped");
    EXPECT_EQ(errorrun(2, 3), "Encoder count error");
    EXPECT_EQ(errorrun(2, 4), "Autotest failed");
    EXPECT_EQ(errorrun(2, 5), "Autotest failed");
    // errorrun also stores the text it returns.
    EXPECT_EQ(errorruntext, "Autotest failed");
}

}  // namespace
