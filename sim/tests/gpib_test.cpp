// The GPIB library against the simulator: finding the device, addresses,
// end-of-string and END, reads that stop at the line feed or a full buffer,
// time-outs and missing listeners, and one instrument behind both links.
#include <gtest/gtest.h>

#include <cstring>

#include "client.h"

using namespace simtest;

namespace {

constexpr int ERR = 0x8000, TIMO = 0x4000, END = 0x2000, CMPL = 0x100;
constexpr int EDVR = 0, ENOL = 2, EARG = 4, EABO = 6;

class GpibTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim = start();
        ASSERT_FALSE(sim.pty.empty());
        setenv("QMXSIM_GPIB_SOCKET", sim.gpibsock.c_str(), 1);
        ASSERT_TRUE(g.load());
        ud = g.ibfind("QMX");
        ASSERT_GE(ud, 0);
        // As the program configures it: end-of-string 0x1C0A and option 14.
        EXPECT_EQ(g.ibeos(ud, 0x1c0a) & ERR, 0);
        EXPECT_EQ(g.ibconfig(ud, 14, 1) & ERR, 0);
        g.ibtmo(ud, 9);  // 100 ms
    }
    void TearDown() override
    {
        if (ud >= 0)
            g.ibonl(ud, 0);
        stop(sim);
    }
    Sim sim;
    Gpib g;
    int ud = -1;
};

}  // namespace

TEST_F(GpibTest, QueriesEndAtTheLineFeedWithEnd)
{
    EXPECT_EQ(g.query(ud, "STB,1"), "00000000\r\n");
    EXPECT_EQ(*g.ibsta & (END | CMPL | ERR), END | CMPL);
    EXPECT_EQ(g.ThreadIbsta(), *g.ibsta);
    EXPECT_EQ(g.ThreadIbcnt(), 10);
    EXPECT_EQ(g.query(ud, "STB,2"), "00010000\r\n");
    EXPECT_EQ(g.query(ud, "RGA,B"), "1\r\n");
}

TEST_F(GpibTest, VersionIsOneReplyWithASemicolon)
{
    std::string v = g.query(ud, "VER");
    ASSERT_GE(v.size(), 2u);
    EXPECT_LT(v.size(), 60u);
    EXPECT_EQ(v.substr(v.size() - 2), "\r\n");
    size_t semi = v.find(';');
    ASSERT_NE(semi, std::string::npos);
    size_t vers = v.find("Vers");
    ASSERT_LT(vers, semi);
    EXPECT_EQ(v[v.find('-', vers) + 1], 'F');
    // No further lines follow an empty command on this link.
    std::string empty;
    g.ibwrt(ud, empty.data(), 0);
    char buf[60];
    EXPECT_EQ(g.ibrd(ud, buf, sizeof buf) & (ERR | TIMO), ERR | TIMO);
}

TEST_F(GpibTest, AFullBufferEndsTheReadAndTheRestFollows)
{
    g.ibwrt(ud, "VER", 3);
    char buf[10];
    int sta = g.ibrd(ud, buf, sizeof buf);
    EXPECT_EQ(sta & (ERR | END), 0);
    EXPECT_EQ(*g.ibcnt, 10);
    EXPECT_EQ(std::string(buf, 10), "QMX7300 Ve");
    char rest[80];
    sta = g.ibrd(ud, rest, sizeof rest);
    EXPECT_EQ(sta & END, END);
    std::string r(rest, static_cast<size_t>(*g.ibcnt));
    EXPECT_EQ(r.substr(0, 3), "rs ");
    // Without the end-of-string mode the read runs on to END.
    g.ibeos(ud, 0);
    g.ibwrt(ud, "STB,4", 5);
    sta = g.ibrd(ud, rest, sizeof rest);
    EXPECT_EQ(std::string(rest, static_cast<size_t>(*g.ibcnt)), "01000100\r\n");
}

TEST_F(GpibTest, NothingToReadTimesOut)
{
    char buf[60];
    int sta = g.ibrd(ud, buf, sizeof buf);
    EXPECT_EQ(sta & (ERR | TIMO), ERR | TIMO);
    EXPECT_EQ(*g.iberr, EABO);
    EXPECT_EQ(*g.ibcnt, 0);
    // A command without a reply leaves nothing either.
    g.ibwrt(ud, "CHA,*", 5);
    EXPECT_EQ(g.ibrd(ud, buf, sizeof buf) & TIMO, TIMO);
    // And the link works on afterwards.
    EXPECT_EQ(g.query(ud, "STB,3").substr(0, 3), "001");
}

TEST_F(GpibTest, AddressesNamesAndArguments)
{
    EXPECT_EQ(g.ibfind("XYZ"), -1);
    EXPECT_EQ(*g.ibsta & ERR, ERR);
    EXPECT_EQ(*g.iberr, EDVR);
    EXPECT_GE(g.ibfind("qmx"), 0);  // names compare without regard to case
    // Another primary address has no listener.
    int other = g.ibdev(0, 5, 0, 9, 1, 0x1c0a);
    ASSERT_GE(other, 0);
    EXPECT_EQ(g.ibwrt(other, "STB,1", 5) & ERR, ERR);
    EXPECT_EQ(*g.iberr, ENOL);
    EXPECT_EQ(g.ibpad(other, 1) & ERR, 0);
    EXPECT_EQ(g.query(other, "STB,3").substr(0, 3), "001");
    g.ibonl(other, 0);
    EXPECT_EQ(g.ibtmo(ud, 18) & ERR, ERR);
    EXPECT_EQ(*g.iberr, EARG);
    EXPECT_EQ(g.ibpad(ud, 31) & ERR, ERR);
    EXPECT_EQ(g.ibwrt(99, "X", 1) & ERR, ERR);
}

TEST_F(GpibTest, NoSimulatorMeansNotFound)
{
    setenv("QMXSIM_GPIB_SOCKET", (sim.dir + "/nobody").c_str(), 1);
    EXPECT_EQ(g.ibfind("QMX"), -1);
    EXPECT_EQ(*g.ibsta & ERR, ERR);
    EXPECT_EQ(g.ibdev(0, 1, 0, 9, 1, 0), -1);
    setenv("QMXSIM_GPIB_SOCKET", sim.gpibsock.c_str(), 1);
}

TEST_F(GpibTest, OneInstrumentBehindBothLinks)
{
    Line l(sim.link);
    ASSERT_TRUE(l.ok());
    l.send("SGA,A,50");
    l.send("TRS,X");
    l.query("STB,1");
    EXPECT_EQ(g.query(ud, "RGA,A"), "50\r\n");
    EXPECT_EQ(g.query(ud, "STB,3").substr(0, 3), "110");
    g.ibwrt(ud, "SGA,B,200", 9);
    EXPECT_EQ(l.query("RGA,B"), "200");
    // The trace tells the exchanges in order, control characters escaped.
    std::string st = ctl(sim, "state");
    EXPECT_NE(st.find("commands=7"), std::string::npos) << st;
}
