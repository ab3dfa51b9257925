// The read-back against a line that is not the instrument's: a block that
// never sends the end-of-data character, or an immediate read-back that never
// runs out of data, stops at what the run can have produced, and ESC stops
// the block with what arrived.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "acquisition/readback.h"
#include "acquisition/tempfile.h"
#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "tests/support/scratch.h"
#include "tests/unit/link_fakeinst.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

using fakeinst::answer;
using fakeinst::instrument;

class AcqReadback : public ::testing::Test {
  protected:
    scratch::folder tmp{"readback", scratch::inside};
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
    }
    void TearDown() override { closecom(); }
    void open(instrument& inst)
    {
        comportpath[1] = inst.path();
        ASSERT_EQ(opencom(), 0) << plat::serreason();
        linkstate = 0;
    }
    static size_t tmpsize()
    {
        std::error_code ec;
        const auto n = fs::file_size("QMXDESK.TMP", ec);
        return ec ? 0 : static_cast<size_t>(n);
    }
};

// Data lines for ever (here 2,000 lines of 100 at a time), never character 26.
answer endless(const std::string& command, int)
{
    if (command != "ENQ")
        return answer{};
    std::string hundred;
    for (int i = 0; i < 50; ++i)
        hundred += "123 A\r\n-45 B\r\n";
    return answer{std::vector<std::string>(20, hundred), 20};
}

TEST_F(AcqReadback, BlockWithoutItsEndStopsAtWhatTheRunCanHold)
{
    instrument inst(endless);
    open(inst);
    // Ten points of two channels: 20 lines of at most 64 characters and a
    // margin of 4096.
    trsmode = 1;
    chanmode = 3;
    lastindex = 9;
    tmpcreate();
    readdatablk();
    tmpclose();
    EXPECT_EQ(linkerror, 0);
    EXPECT_GT(tmpsize(), 0u);
    EXPECT_LE(tmpsize(), 10u * 2 * 64 + 4096);
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"ENQ"}));
}

TEST_F(AcqReadback, EscapeStopsTheBlockWithWhatArrived)
{
    instrument inst(endless);
    open(inst);
    trsmode = 1;
    chanmode = 3;
    lastindex = 5200;
    // The first lines are in when the operator presses ESC.
    inst.send("1 A\r\n2 B\r\n");
    ASSERT_EQ(plat::serwait(5000), 1);
    plat::keyscript({keyesc});
    tmpcreate();
    readdatablk();
    tmpclose();
    EXPECT_TRUE(plat::keyscriptdone());
    // What arrived was kept, far from all that was on its way.
    EXPECT_GE(tmpsize(), 10u);
    EXPECT_LT(tmpsize(), 20u * 700);
    ASSERT_TRUE(inst.waitcommands(1));
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"ENQ"}));
}

TEST_F(AcqReadback, ImmediateReadBackEndsAtWhatTheRunCanHold)
{
    // Data ready for ever: every ENQ gets a line, every status read says
    // there is more.
    instrument inst(fakeinst::replies({{"STB,1", "00000100"}, {"ENQ", "  17 A"}}));
    open(inst);
    trsmode = 1;
    chanmode = 1;
    lastindex = 4;
    tmpcreate();
    readdataimd();
    tmpclose();
    EXPECT_GT(tmpsize(), 0u);
    EXPECT_LE(tmpsize(), 5u * 64 + 4096);
}

}  // namespace
