// Complete runs: every trigger source mode with block and immediate read-back
// over the pseudo-terminal, the fast timer mode with both time references,
// breaks in each phase, overrange with and without break, and a run read back
// over the GPIB library.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "client.h"

using namespace simtest;

namespace {

// "<value> <channel>[!]": an optional minus, digits, one blank, A or B, maybe "!".
bool dataline(const std::string& l)
{
    size_t i = l.size() > 0 && l[0] == '-' ? 1 : 0, digits = 0;
    while (i < l.size() && std::isdigit(static_cast<unsigned char>(l[i])))
        ++i, ++digits;
    if (digits == 0 || i + 2 > l.size() || l[i] != ' ' || (l[i + 1] != 'A' && l[i + 1] != 'B'))
        return false;
    i += 2;
    return i == l.size() || (i + 1 == l.size() && l[i] == '!');
}

struct Mode {
    int mode;
    const char* trs;
};
const Mode modes[] = {{1, "TRS,T"},      {2, "TRS,T,S"}, {3, "TRS,E"},  {4, "TRS,E,S"},
                      {5, "TRS,E,1024"}, {6, "TRS,X"},   {7, "TRS,X,S"}};

void checklines(const std::vector<std::string>& lines, bool both)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(dataline(lines[i])) << i << ": " << lines[i];
        if (both && !lines[i].empty()) {
            EXPECT_NE(lines[i].find(i % 2 ? 'B' : 'A'), std::string::npos) << i << ": " << lines[i];
        }
    }
}

// Set-up, start, the phases, then the read-back; returns the data lines.
std::vector<std::string> fullrun(Sim& sim, Line& l, const Mode& m, bool immediate, std::string& seen)
{
    ctl(sim, "set sync-delay 20");
    ctl(sim, "set ext-rate 2000");
    l.send(m.trs);
    if (m.mode == 4 || m.mode == 5) {
        l.send("DSP,,INDX");
        l.send("IND,+");
        std::string s;
        EXPECT_TRUE(waitstatus1(l, 8, s)) << "index search";
        l.send("DSP,,");
    }
    if (m.mode <= 5)
        l.send("TRI,+,0/10,5");
    l.send(immediate ? "IMD,1" : "IMD,0");
    l.send("CUM,0");
    l.send("FNC,0");
    l.send("EOD,26");
    l.send("NBO,0");
    l.send("DSP,,RDY ");
    l.send("RUN");
    seen.clear();
    std::string w = l.query("STB,1");
    EXPECT_FALSE(bit(w, 3)) << "run not accepted in mode " << m.mode;
    if (m.mode == 2 || m.mode == 7) {
        EXPECT_TRUE(waitstatus1(l, 8, seen)) << "sync";
    }
    if (m.mode >= 6) {
        // External triggers go on until the operator breaks the acquisition.
        for (int i = 0; i < 500 && std::atoi(l.query("RCT").c_str()) < 6; ++i)
            l.query("STB,1");
        l.send("BRK");
    }
    EXPECT_TRUE(waitstatus1(l, 5, seen)) << "acquisition end, mode " << m.mode;
    EXPECT_TRUE(waitstatus1(l, 6, seen)) << "data ready, mode " << m.mode;
    return immediate ? readimmediate(l) : readblock(l);
}

}  // namespace

class EveryMode : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(EveryMode, CompleteRun)
{
    const Mode& m = modes[std::get<0>(GetParam()) - 1];
    bool immediate = std::get<1>(GetParam());
    Sim sim = start();
    {
        Line l(sim.link);
        ASSERT_TRUE(l.ok());
        std::string seen;
        auto lines = fullrun(sim, l, m, immediate, seen);
        long triggers = std::atol(l.query("RCT").c_str());
        if (m.mode <= 5) {
            EXPECT_EQ(lines.size(), 20u);  // 10 intervals, channels A and B
            EXPECT_EQ(triggers, 11);
        } else {
            EXPECT_GE(triggers, 6);
            EXPECT_EQ(static_cast<long>(lines.size()), 2 * (triggers - 1));
        }
        checklines(lines, true);
        // Read: no data ready any more, and the run's end stays visible.
        std::string w = l.query("STB,1");
        EXPECT_FALSE(bit(w, 6)) << w;
        EXPECT_TRUE(bit(w, 5)) << w;
        if (immediate) {
            EXPECT_EQ(l.query("ENQ"), "");
        }
    }
    stop(sim);
}

INSTANTIATE_TEST_SUITE_P(Modes, EveryMode, ::testing::Combine(::testing::Range(1, 8), ::testing::Bool()),
                         [](const auto& param) {
                             return "mode" + std::to_string(std::get<0>(param.param)) +
                                    (std::get<1>(param.param) ? "_immediate" : "_block");
                         });

TEST(Runs, FastModeRepeatsTheSequenceWithEitherReference)
{
    for (const char* tref : {"0", "1"}) {
        Sim sim = start();
        Line l(sim.link);
        ctl(sim, "set sync-delay 10");
        l.send("TRS,T,S");
        l.send(std::string("CMS,3,100,") + tref);
        l.send("TRI,+,1/4,2");
        l.send("IMD,0");
        l.send("RUN");
        std::string seen;
        ASSERT_TRUE(waitstatus1(l, 6, seen)) << tref;
        EXPECT_TRUE(bit(seen, 8));
        auto lines = readblock(l);
        // 3 repetitions of 4 intervals plus the gap to the next repetition.
        EXPECT_EQ(lines.size(), 2u * 3 * 5) << tref;
        checklines(lines, true);
        EXPECT_EQ(l.query("RCT"), "16");
        stop(sim);
    }
}

TEST(Runs, BreakInEachPhase)
{
    Sim sim = start();
    Line l(sim.link);
    ctl(sim, "set sync-delay off");
    // Waiting for a sync that never comes: a break ends the run without data.
    l.send("TRS,T,S");
    l.send("TRI,+,0/10,5");
    l.send("RUN");
    EXPECT_FALSE(bit(l.query("STB,1"), 3));
    l.send("BRK");
    auto none = readblock(l);
    EXPECT_TRUE(none.empty());
    // A long acquisition broken early keeps what was integrated so far.
    l.send("TRS,T");
    l.send("TRI,+,0/1000,10");
    l.send("RUN");
    for (int i = 0; i < 500 && std::atoi(l.query("RCT").c_str()) < 4; ++i)
        l.query("STB,1");
    l.send("BRK");
    std::string seen;
    ASSERT_TRUE(waitstatus1(l, 6, seen));
    auto some = readblock(l);
    EXPECT_GE(some.size(), 6u);
    EXPECT_LT(some.size(), 200u);
    // A break during the processing: the data are ready at once.
    ctl(sim, "set calc-ms 60000");
    l.send("TRI,+,0/5,2");
    l.send("RUN");
    seen.clear();
    ASSERT_TRUE(waitstatus1(l, 5, seen));
    EXPECT_FALSE(bit(l.query("STB,1"), 6));
    l.send("BRK");
    EXPECT_TRUE(bit(l.query("STB,1"), 6));
    stop(sim);
}

TEST(Runs, OverrangeMarksTheValueAndBreaksOnlyWhenAsked)
{
    for (const char* nbo : {"0", "1"}) {
        Sim sim = start();
        Line l(sim.link);
        l.send("TRS,T");
        l.send("CHA,A");
        l.send(std::string("NBO,") + nbo);
        l.send("TRI,+,0/20,5");
        l.send("RUN");
        ctl(sim, "overrange A");
        std::string seen;
        ASSERT_TRUE(waitstatus1(l, 6, seen));
        EXPECT_TRUE(bit(seen, 4));
        auto lines = readblock(l);
        ASSERT_FALSE(lines.empty());
        size_t marked = 0;
        for (auto& x : lines)
            marked += x.back() == '!';
        EXPECT_EQ(marked, 1u);
        if (*nbo == '0') {
            EXPECT_EQ(lines.back().back(), '!');  // the run stopped on it
        } else {
            EXPECT_EQ(lines.size(), 20u);
        }
        EXPECT_TRUE(bit(l.query("STB,1"), 4));
        l.send("CVR,*");
        EXPECT_FALSE(bit(l.query("STB,1"), 4));
        stop(sim);
    }
    // A gain too high for the input overranges by itself.
    Sim sim = start();
    Line l(sim.link);
    l.send("CHA,A");
    l.send("SGA,A,1000");
    l.send("NBO,1");
    l.send("TRI,+,0/20,50");
    l.send("RUN");
    std::string seen;
    ASSERT_TRUE(waitstatus1(l, 6, seen));
    auto lines = readblock(l);
    size_t marked = 0;
    for (auto& x : lines)
        marked += x.back() == '!';
    EXPECT_GT(marked, 5u);
    stop(sim);
}

TEST(Runs, EncoderRunNeedsTheIndexAndFollowsTheMotor)
{
    Sim sim = start();
    Line l(sim.link);
    l.send("TRS,E,1024");
    l.send("TRI,+,100/8,16");
    l.send("RUN");
    EXPECT_TRUE(bit(l.query("STB,1"), 3));  // position not initialised
    // Manual search: the shaft is turned by hand past the mark.
    l.send("IND");
    EXPECT_FALSE(bit(l.query("STB,1"), 3));
    ctl(sim, "turn 5000");
    std::string seen;
    ASSERT_TRUE(waitstatus1(l, 8, seen));
    // Stopped motor: the run waits; automatic motor drives it through.
    l.send("MOT,S");
    l.send("RUN");
    EXPECT_FALSE(bit(l.query("STB,1"), 3));
    EXPECT_EQ(l.query("RCT"), "0");
    l.send("MOT,A");
    seen.clear();
    ASSERT_TRUE(waitstatus1(l, 6, seen));
    auto lines = readblock(l);
    EXPECT_EQ(lines.size(), 16u);
    checklines(lines, true);
    // The motor stopped at the end of the acquisition, past the last trigger.
    std::string st = ctl(sim, "state");
    size_t at = st.find("counter=");
    ASSERT_NE(at, std::string::npos);
    long counter = std::atol(st.c_str() + at + 8);
    EXPECT_GE(counter, 100 + 8 * 16);
    EXPECT_LT(counter, 100 + 8 * 16 + 50);
    stop(sim);
}

TEST(Runs, ImmediateReadBackOverGpib)
{
    Sim sim = start();
    setenv("QMXSIM_GPIB_SOCKET", sim.gpibsock.c_str(), 1);
    Gpib g;
    ASSERT_TRUE(g.load());
    int ud = g.ibfind("QMX");
    ASSERT_GE(ud, 0);
    g.ibeos(ud, 0x1c0a);
    g.ibtmo(ud, 11);
    for (const char* c : {"TRS,T", "CHA,*", "TRI,+,0/6,5", "IMD,1", "RUN"})
        ASSERT_EQ(g.ibwrt(ud, c, static_cast<long>(std::strlen(c))) & 0x8000, 0) << c << " " << *g.iberr;
    std::string w;
    // Until the data are ready: a deadline, since a fast machine asks more
    // often during the run's 30 ms than a count could foresee.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
        w = g.query(ud, "STB,1");
        ASSERT_EQ(w.size(), 10u) << i << " " << std::hex << *g.ibsta << " " << *g.iberr;
        if (w[5] == '1')
            break;
    }
    ASSERT_EQ(w.substr(5, 1), "1") << w;
    // Each read while data are ready brings the next line, with no ENQ sent.
    std::vector<std::string> lines;
    for (int i = 0; i < 20; ++i) {
        w = g.query(ud, "STB,1");
        if (w.size() < 6 || w[5] != '1')
            break;
        std::string buf(50, ' ');
        g.ibrd(ud, buf.data(), 50);
        std::string got = buf.substr(0, static_cast<size_t>(*g.ibcnt));
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
        lines.push_back(got.substr(0, got.size() - 2));
    }
    EXPECT_EQ(lines.size(), 12u);
    checklines(lines, true);
    g.ibonl(ud, 0);
    stop(sim);
}

TEST(Runs, SignalsOfTheWorldOnCommand)
{
    Sim sim = start();
    Line l(sim.link);
    ctl(sim, "set sync-delay off");
    ctl(sim, "set ext-rate off");
    // Mode 7: nothing happens until the sync and the triggers are sent.
    l.send("TRS,X,S");
    l.send("CHA,A");
    l.send("RUN");
    EXPECT_EQ(l.query("STB,1"), "00000000");
    EXPECT_EQ(ctl(sim, "trigger 3").substr(0, 2), "OK");
    EXPECT_EQ(l.query("RCT"), "0");  // not counted before the sync
    EXPECT_EQ(ctl(sim, "sync"), "OK sync");
    EXPECT_EQ(l.query("STB,1"), "00000001");
    ctl(sim, "trigger 5");
    EXPECT_EQ(l.query("RCT"), "5");
    l.send("BRK");
    std::string seen;
    ASSERT_TRUE(waitstatus1(l, 6, seen));
    EXPECT_EQ(readblock(l).size(), 4u);
    // Manual index search ended by the index signal itself.
    l.send("TRS,E,S");
    l.send("IND");
    EXPECT_EQ(l.query("STB,1").substr(7), "0");
    EXPECT_EQ(ctl(sim, "index"), "OK index found");
    EXPECT_EQ(l.query("STB,1").substr(7), "1");
    EXPECT_NE(ctl(sim, "state").find("counter=0 index=1"), std::string::npos);
    stop(sim);
}

TEST(Runs, DataAskedForTooEarlyComeWhenReadyAndCanBeCumulated)
{
    Sim sim = start();
    Line l(sim.link);
    ctl(sim, "set calc-ms 300");
    l.send("CHA,A");
    l.send("CUM,1");
    l.send("TRI,+,0/5,4");
    l.send("RUN");
    std::string seen;
    ASSERT_TRUE(waitstatus1(l, 5, seen));
    EXPECT_FALSE(bit(seen, 6));
    // ENQ during the processing: the block follows once the data are ready.
    auto cum = readblock(l);
    ASSERT_EQ(cum.size(), 5u);
    l.send("CUM,0");
    l.send("TRI,+,0/5,4");
    l.send("RUN");
    seen.clear();
    ASSERT_TRUE(waitstatus1(l, 5, seen));
    auto single = readblock(l);
    ASSERT_EQ(single.size(), 5u);
    // Cumulated values are running sums (of another run, so only the shape).
    long long prev = 0, sum = 0;
    for (size_t i = 0; i < 5; ++i) {
        long long c = std::atoll(cum[i].c_str());
        long long v = std::atoll(single[i].c_str());
        sum += v;
        EXPECT_NEAR(static_cast<double>(c - prev), static_cast<double>(v),
                    std::fabs(static_cast<double>(v)) * 0.05 + 50)
            << i;
        prev = c;
    }
    EXPECT_NEAR(static_cast<double>(prev), static_cast<double>(sum),
                std::fabs(static_cast<double>(sum)) * 0.05 + 100);
    stop(sim);
}
