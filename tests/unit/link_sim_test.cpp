// The link against the simulator: start-up's open and test on its pty and
// through the project's GPIB library, replies in fragments and late, a
// silent instrument, a hang-up and the link dialog bringing the line back,
// the instrument's own status conditions, and the IEEE-488 blank reply.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "link/dialogs.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "tests/support/sim.h"
#include "tests/support/testclock.h"
#include "ui/toolkit.h"

namespace {

class Sim : public ::testing::Test {
  protected:
    simh::sim s;
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
    }
    void TearDown() override
    {
        closecom();
        simh::stop(s);
    }
    void start(const std::vector<std::string>& args = {})
    {
        s = simh::start(args);
        ASSERT_GT(s.pid, 0);
    }
    // The received commands from the n-th on.
    std::vector<std::string> since(size_t n)
    {
        auto all = simh::received(s);
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(n, all.size())), all.end());
    }
};

TEST_F(Sim, SerialStartUpOpensAndTests)
{
    start();
    channelboards = 0;
    simh::connectserial(s);
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(channelboards, 2);
    EXPECT_EQ(simh::received(s), (std::vector<std::string>{"STB,1", "STB,2", "STB,4"}));
    std::string r;
    readqmx("STB,3", r);
    EXPECT_EQ(statusmode(r), 1);
    EXPECT_EQ(linkerror, 0);
}

TEST_F(Sim, ChannelBoardsOfTheInstrument)
{
    start({"--boards", "B"});
    simh::connectserial(s);
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(channelboards, 1);
}

TEST_F(Sim, ReplyInTwoFragments)
{
    start();
    simh::connectserial(s);
    ASSERT_EQ(simh::ctl(s, "fault fragment 400").substr(0, 2), "OK");
    const size_t n = simh::received(s).size();
    std::string r;
    readqmx("STB,1", r);
    EXPECT_EQ(r, "00000000");
    EXPECT_EQ(since(n), (std::vector<std::string>{"STB,1"}));
}

TEST_F(Sim, LateReplyAfterARepeatedSend)
{
    start();
    simh::connectserial(s);
    // Every reply starts 2.5 s late: the command goes out twice and the first
    // reply completes the read; the second one is left in the buffer.
    ASSERT_EQ(simh::ctl(s, "fault late 2500").substr(0, 2), "OK");
    const size_t n = simh::received(s).size();
    std::string r;
    readqmx("STB,1", r);
    EXPECT_EQ(r, "00000000");
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(since(n), (std::vector<std::string>{"STB,1", "STB,1"}));
    // The status reads clear what is left before they send.
    ASSERT_EQ(simh::ctl(s, "fault clear").substr(0, 2), "OK");
    ASSERT_EQ(plat::serwait(5000), 1);
    EXPECT_EQ(readstatus1(), 0);
    EXPECT_EQ(linkerror, 0);
}

TEST_F(Sim, SilentInstrument)
{
    start();
    simh::connectserial(s);
    ASSERT_EQ(simh::ctl(s, "fault silence on").substr(0, 2), "OK");
    const size_t n = simh::received(s).size();
    testclock::on skipped;  // the simulator is silent from here on
    EXPECT_EQ(testcom(), -1);
    EXPECT_EQ(retrycount, 3);
    simh::waitreceived(s, n + 2, 5000);  // its trace follows a moment later
    EXPECT_EQ(since(n), (std::vector<std::string>{"STB,1", "STB,1"}));
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(linkstate, 0);  // testcom leaves the state to its callers
}

TEST_F(Sim, HangUpIsALostLinkAndTheDialogBringsItBack)
{
    start();
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    comportpath[1] = s.link;  // the symlink follows the simulator to its new pty
    ASSERT_EQ(simh::ctl(s, "hangup").substr(0, 2), "OK");
    std::string r;
    readqmx("STB,3", r);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);

    ASSERT_EQ(simh::ctl(s, "reconnect").substr(0, 2), "OK");
    plat::keyscript({keyenter});
    commrs232();
    EXPECT_EQ(linkstate, 0);
    readqmx("STB,3", r);
    EXPECT_EQ(r.size(), 8u);
}

TEST_F(Sim, StatusConditionsOfTheInstrument)
{
    start();
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);

    // A command the instrument rejects: status word 1 position 3.
    ASSERT_EQ(simh::ctl(s, "reject-next").substr(0, 2), "OK");
    writeqmx("TRS,X");
    EXPECT_EQ(readstatus1(), 6);

    // The overlap time-out comes through status word 2 with its message.
    ASSERT_EQ(simh::ctl(s, "overlap-timeout").substr(0, 2), "OK");
    errorruntext = "";
    plat::keyscript({keyenter});
    EXPECT_EQ(readstatus1(), 8);
    EXPECT_EQ(errorruntext, "Overlap timeout : run stopped");
    EXPECT_FALSE(plat::keywaiting());

    // The start/stop key at the instrument.
    ASSERT_EQ(simh::ctl(s, "startstop").substr(0, 2), "OK");
    inststartstop = 0;
    readstatus2();
    EXPECT_EQ(inststartstop, 1);
}

TEST_F(Sim, AutotestFailureAtTheTest)
{
    start();
    ASSERT_EQ(simh::ctl(s, "autotest-fail").substr(0, 2), "OK");
    plat::keyscript({keyenter});
    simh::connectserial(s);
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(autotestfailed, 1);
    EXPECT_EQ(errorruntext, "Autotest failed");
    EXPECT_FALSE(plat::keywaiting());
    // Position 4 is not looked at when the autotest failed: no STB,4.
    EXPECT_EQ(simh::received(s), (std::vector<std::string>{"STB,1", "STB,2"}));
}

TEST_F(Sim, GpibOpensAndTests)
{
    start();
    simh::connectgpib(s);
    EXPECT_EQ(linkstate, 0) << linkreason();
    EXPECT_EQ(readmode, 1);
    EXPECT_EQ(channelboards, 2);
    std::string r;
    readqmx("STB,3", r);
    EXPECT_EQ(r, "00100000");
    writeqmx("TRS,X");
    readqmx("STB,3", r);
    EXPECT_EQ(statusmode(r), 6);
    EXPECT_EQ(simh::received(s),
              (std::vector<std::string>{"STB,1", "STB,2", "STB,4", "STB,3", "TRS,X", "STB,3"}));
}

TEST_F(Sim, GpibAddressMustMatch)
{
    start({"--gpib-pad", "9"});
    gpibaddress = 9;
    simh::connectgpib(s);
    EXPECT_EQ(linkstate, 0) << linkreason();
    // Nobody listens at another address: the device opens, the test fails,
    // and the failed read has already marked the link as lost.
    gpibaddress = 4;
    simh::connectgpib(s);
    EXPECT_EQ(gpibdevice >= 0, true);
    EXPECT_EQ(linkstate, 2);
    EXPECT_EQ(testcom(), -1);
}

TEST_F(Sim, GpibDeviceNotFound)
{
    start({"--gpib-name", "DVM"});
    simh::connectgpib(s);
    EXPECT_EQ(linkstate, 2);
    EXPECT_LT(gpibdevice, 0);
    EXPECT_NE(linkreason().find("not found"), std::string::npos) << linkreason();
    // Only the first seven characters of the name are looked for.
    gpibname = "DVMABCDEFG";
    simh::stop(s);
    start({"--gpib-name", "DVMABCD"});
    simh::connectgpib(s);
    EXPECT_EQ(linkstate, 0) << linkreason();
}

TEST_F(Sim, GpibBlankReplyWithoutTheInstrument)
{
    start();
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    ASSERT_EQ(simh::ctl(s, "hangup").substr(0, 2), "OK");
    std::string r;
    readqmx("STB,3", r);
    EXPECT_EQ(r, std::string(60, ' '));
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
    EXPECT_EQ(testcom(), -1);
}

TEST_F(Sim, GpibSilentInstrumentTimesOut)
{
    start();
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    ASSERT_EQ(simh::ctl(s, "fault silence on").substr(0, 2), "OK");
    std::string r;
    readqmx("STB,1", r);
    EXPECT_EQ(r, std::string(60, ' '));
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
}

}  // namespace
