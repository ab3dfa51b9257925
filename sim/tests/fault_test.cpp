// Every fault of the control channel, seen from the lines: silence, slow,
// fragmented, late and garbled replies, hang-up, rejected commands, and the
// instrument's own alarms in status word 2; plus the trace of the exchanges.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <poll.h>
#include <unistd.h>

#include "client.h"

using namespace simtest;

namespace {

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim = start();
        ASSERT_FALSE(sim.pty.empty());
        line = std::make_unique<Line>(sim.link);
        ASSERT_TRUE(line->ok());
        line->query("STB,4");  // past the power-on report
    }
    void TearDown() override
    {
        line.reset();
        stop(sim);
    }
    bool ok(const std::string& c) { return ctl(sim, c).rfind("OK", 0) == 0; }
    Sim sim;
    std::unique_ptr<Line> line;
};

}  // namespace

TEST_F(FaultTest, SilenceOnBothLinks)
{
    ASSERT_TRUE(ok("fault silence on"));
    line->send("STB,1");
    EXPECT_TRUE(line->quiet(300));
    setenv("QMXSIM_GPIB_SOCKET", sim.gpibsock.c_str(), 1);
    Gpib g;
    ASSERT_TRUE(g.load());
    int ud = g.ibfind("QMX");
    ASSERT_GE(ud, 0);
    g.ibtmo(ud, 9);
    g.ibeos(ud, 0x1c0a);
    g.ibwrt(ud, "STB,1", 5);
    char buf[60];
    EXPECT_EQ(g.ibrd(ud, buf, sizeof buf) & 0xc000, 0xc000);  // ERR and TIMO
    ASSERT_TRUE(ok("fault silence off"));
    EXPECT_EQ(line->query("STB,1"), "00000000");
    EXPECT_EQ(g.query(ud, "STB,1"), "00000000\r\n");
    g.ibonl(ud, 0);
}

TEST_F(FaultTest, SlowFragmentedLateAndGarbledReplies)
{
    // Slow: one character at a time, 50 per second.
    ASSERT_TRUE(ok("fault slow 50"));
    line->send("STB,1");
    auto slow = line->pieces("\r\n", 2000);
    EXPECT_GE(slow.size(), 4u);
    std::string all;
    for (auto& p : slow)
        all += p;
    EXPECT_EQ(all, "00000000\r\n");
    ASSERT_TRUE(ok("fault slow off"));

    // Fragmented: two halves with a pause between them.
    ASSERT_TRUE(ok("fault fragment 300"));
    line->send("STB,1");
    auto parts = line->pieces("\r\n", 2000);
    std::string joined;
    bool splitmid = false;
    for (auto& p : parts) {
        joined += p;
        splitmid = splitmid || joined == "00000";
    }
    EXPECT_EQ(joined, "00000000\r\n");
    EXPECT_TRUE(splitmid) << parts.size();
    ASSERT_TRUE(ok("fault fragment off"));

    // Late: nothing at first, then the whole reply.
    ASSERT_TRUE(ok("fault late 400"));
    line->send("STB,3");
    EXPECT_TRUE(line->quiet(150));
    EXPECT_EQ(line->readuntil("\r\n", 2000), "00100000\r\n");
    ASSERT_TRUE(ok("fault late off"));

    // Garbage: the next two replies are line noise, then all is well again.
    ASSERT_TRUE(ok("fault garbage 2"));
    for (int i = 0; i < 2; ++i) {
        std::string r = line->readuntil("\r\n", 10);
        line->send("STB,1");
        r = line->readuntil("\r\n", 2000);
        EXPECT_NE(r, "00000000\r\n");
        EXPECT_EQ(r.substr(r.size() - 2), "\r\n");
    }
    EXPECT_EQ(line->query("STB,1"), "00000000");
}

TEST_F(FaultTest, BabbleNeverEndsItsLine)
{
    ASSERT_TRUE(ok("fault babble on"));
    line->send("STB,1");
    // A second of it (960 characters at 9600 baud) and not a line end in it.
    std::string got = line->readuntil("\r\n", 1000);
    EXPECT_GT(got.size(), 500u);
    EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos);
    ASSERT_TRUE(ok("fault babble off"));
}

TEST_F(FaultTest, HangUpAndReconnect)
{
    ASSERT_TRUE(ok("hangup"));
    EXPECT_TRUE(waitpath(sim.link, true, 2000));
    // The program's end of the line sees the hang-up.
    pollfd p{line->fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    ASSERT_TRUE(ok("reconnect"));
    ASSERT_TRUE(waitpath(sim.link, false, 2000));
    line = std::make_unique<Line>(sim.link);
    EXPECT_EQ(line->query("STB,1"), "00000000");
    // A timed hang-up comes back by itself.
    ASSERT_TRUE(ok("hangup 200"));
    EXPECT_TRUE(waitpath(sim.link, true, 2000));
    ASSERT_TRUE(waitpath(sim.link, false, 3000));
    line = std::make_unique<Line>(sim.link);
    EXPECT_EQ(line->query("STB,1"), "00000000");
}

TEST_F(FaultTest, RejectedCommands)
{
    ASSERT_TRUE(ok("reject-next"));
    line->send("TRS,X");
    EXPECT_EQ(line->query("STB,1"), "00100000");
    EXPECT_EQ(line->query("STB,3").substr(0, 3), "001");  // not carried out
    // Four rejections of one mnemonic, the fifth is taken; others pass.
    ASSERT_TRUE(ok("reject-next TRI 4"));
    for (int i = 0; i < 4; ++i) {
        line->send("CHA,*");
        line->send("TRI,+,0/25,10");
        EXPECT_EQ(line->query("STB,1"), "00100000") << i;
    }
    line->send("TRI,+,0/25,10");
    EXPECT_EQ(line->query("STB,1"), "00000000");
}

TEST_F(FaultTest, AlarmsOfStatusWord2)
{
    struct Case {
        const char* command;
        int pos;
    };
    for (const Case c : {Case{"autotest-fail", 5}, Case{"encoder-error", 6}, Case{"buffer-full", 7},
                         Case{"overlap-timeout", 8}}) {
        ASSERT_TRUE(ok(c.command));
        EXPECT_EQ(line->query("STB,1"), "10000000") << c.command;
        std::string w2 = line->query("STB,2");
        EXPECT_TRUE(bit(w2, c.pos)) << c.command << " " << w2;
        EXPECT_EQ(line->query("STB,2"), "00000000") << c.command;  // a read clears it
        EXPECT_EQ(line->query("STB,1"), "00000000") << c.command;
    }
}

TEST_F(FaultTest, AlarmsThatStopTheRun)
{
    for (const char* alarm : {"buffer-full", "overlap-timeout"}) {
        line->send("TRS,X");
        line->send("RUN");
        EXPECT_FALSE(bit(line->query("STB,1"), 3));
        ASSERT_TRUE(ok(alarm));
        std::string seen;
        EXPECT_TRUE(waitstatus1(*line, 6, seen)) << alarm;
        EXPECT_TRUE(bit(seen, 5));
        readblock(*line);
        line->query("STB,2");
    }
    // The same conditions arising by themselves: a small data memory filled by
    // fast external triggers, and sync pulses faster than the sequence.
    ctl(sim, "set buffer 20");
    ctl(sim, "set ext-rate 5000");
    line->send("TRS,X");
    line->send("RUN");
    std::string seen;
    ASSERT_TRUE(waitstatus1(*line, 6, seen));
    EXPECT_TRUE(bit(line->query("STB,2"), 7));
    EXPECT_EQ(readblock(*line).size(), 40u);
    ctl(sim, "set buffer 65536");
    ctl(sim, "set sync-delay 5");
    ctl(sim, "set sync-period 10000");
    line->send("TRS,T,S");
    line->send("CMS,10,0,0");
    line->send("TRI,+,0/10,5");
    line->send("RUN");
    seen.clear();
    ASSERT_TRUE(waitstatus1(*line, 6, seen));
    EXPECT_TRUE(bit(seen, 1));
    EXPECT_TRUE(bit(line->query("STB,2"), 8));
}

TEST_F(FaultTest, StartStopKeyBreaksTheRunThroughTheProgram)
{
    line->send("TRS,X");
    line->send("RUN");
    ASSERT_TRUE(ok("startstop"));
    std::string w = line->query("STB,1");
    EXPECT_TRUE(bit(w, 1));
    EXPECT_TRUE(bit(line->query("STB,2"), 3));
    // The instrument only asks; the run goes on until the break comes.
    EXPECT_FALSE(bit(line->query("STB,1"), 5));
    line->send("BRK");
    std::string seen;
    EXPECT_TRUE(waitstatus1(*line, 6, seen));
}

TEST_F(FaultTest, TraceOfEveryExchange)
{
    line->send("VER");
    line->readuntil("\r\n");
    line->query("");
    line->send("DSP,,RDY ");
    line->query("STB,1");
    ok("note hello");
    std::ifstream f(sim.trace);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string t = ss.str();
    EXPECT_NE(t.find(" < VER\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" > \\r\\n\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" < \n"), std::string::npos) << t;  // the empty command
    EXPECT_NE(t.find(" < DSP,,RDY \n"), std::string::npos) << t;
    EXPECT_NE(t.find(" > 00000000\\r\\n\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" * hello\n"), std::string::npos) << t;
    // Times first, in seconds with microseconds, never going back.
    std::istringstream lines(t);
    std::string l;
    double last = 0;
    while (std::getline(lines, l)) {
        size_t sp = l.find(' ');
        ASSERT_NE(sp, std::string::npos);
        EXPECT_EQ(l.find('.'), sp - 7) << l;
        double v = std::stod(l.substr(0, sp));
        EXPECT_GE(v, last);
        last = v;
    }
}
