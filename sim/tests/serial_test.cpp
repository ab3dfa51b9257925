// The simulator on its real pseudo-terminal: power-on status, the command
// table with acceptance and rejection, the version text, start/stop key and
// front panel, channel physics, and a line that is opened and closed again,
// also by programs that die with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "client.h"

using namespace simtest;

namespace {

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        sim = start(extra());
        ASSERT_FALSE(sim.pty.empty());
        line = std::make_unique<Line>(sim.link);
        ASSERT_TRUE(line->ok());
    }
    void TearDown() override
    {
        line.reset();
        stop(sim);
    }
    virtual std::vector<std::string> extra() { return {}; }
    // Sends a command that has no reply and tells whether the instrument took it.
    bool accepted(const std::string& c)
    {
        line->send(c);
        std::string w = line->query("STB,1");
        EXPECT_EQ(w.size(), 8u) << c;
        return !bit(w, 3);
    }
    Sim sim;
    std::unique_ptr<Line> line;
};

long long value(const std::string& l)
{
    return std::atoll(l.c_str());
}

// Runs mode 1 over `triggers` intervals of `step` ms and returns channel A's values.
std::vector<long long> runA(Line& l, int triggers, int step)
{
    l.send("TRS,T");
    l.send("CHA,A");
    l.send("IMD,0");
    l.send("TRI,+,0/" + std::to_string(triggers) + "," + std::to_string(step));
    l.send("RUN");
    std::string seen;
    EXPECT_TRUE(waitstatus1(l, 6, seen));
    std::vector<long long> v;
    for (auto& x : readblock(l))
        v.push_back(value(x));
    return v;
}

}  // namespace

TEST_F(SerialTest, PowerOnStatusWordsAndTheirLatches)
{
    EXPECT_EQ(line->query("STB,1"), "00000000");
    // Position 4 of word 2 asks for the channel boards to be read ...
    EXPECT_EQ(line->query("STB,2"), "00010000");
    EXPECT_EQ(line->query("STB,2"), "00010000");
    EXPECT_EQ(line->query("STB,4"), "01000100");
    // ... and reading word 4 answers it.
    EXPECT_EQ(line->query("STB,2"), "00000000");
    EXPECT_EQ(line->query("STB,3").substr(0, 3), "001");
    // A rejected command shows once in word 1 position 3.
    line->send("XYZ");
    EXPECT_EQ(line->query("STB,1"), "00100000");
    EXPECT_EQ(line->query("STB,1"), "00000000");
}

TEST_F(SerialTest, CommandTable)
{
    struct Case {
        const char* command;
        bool ok;
    };
    const Case cases[] = {
        {"CHA,*", true},
        {"CHA,C", false},
        {"CHA", false},
        {"SGA,A,10", true},
        {"SGA,B,1000", true},
        {"SGA,A,3", false},
        {"SGA,A,", false},
        {"SGA,C,10", false},
        {"ISC,A,1", true},
        {"ISC,A,0", true},
        {"ISC,B,2", false},
        {"ADJ,B,1", true},
        {"ADJ,B,0", true},
        {"TRS,T", true},
        {"TRS,T,S", true},
        {"TRS,E", true},
        {"TRS,E,S", true},
        {"TRS,E,1024", true},
        {"TRS,E,0", false},
        {"TRS,X", true},
        {"TRS,X,S", true},
        {"TRS,Q", false},
        {"TRS,T,S,1", false},
        {"CMS,5,0,0", true},
        {"CMS,65536,25,1", true},
        {"CMS,0,0,0", false},
        {"CMS,65537,0,0", false},
        {"CMS,5,0,2", false},
        {"CMS,1.5,0,0", false},
        {"NBO,0", true},
        {"NBO,1", true},
        {"NBO,2", false},
        {"IMD,1", true},
        {"IMD,0", true},
        {"CUM,0", true},
        {"FNC,0", true},
        {"FNC,1", true},
        {"EOD,26", true},
        {"EOD,300", false},
        {"CVR,*", true},
        {"CVR,Z", false},
        {"DSP,,RDY ", true},
        {"DSP,,", true},
        {"DSP", false},
        {"MOT,S", true},
        {"MOT,A", true},
        {"MOT,X", false},
        {"BRK", true},
        {"stb,1", false},
        {"XYZ", false},
        {"STB,5", false},
        {"TRS,T", true},
        {"TRI,+,0/25,10", true},
        {"TRI,+,100/3,5/2,10", true},
        {"TRI,+,0/", false},
        {"TRI,+,0", false},
        {"TRI,x", false},
        {"TRI,-,0/25,10", false},
        {"TRI,+,0/0,10", false},
        {"TRI,+,0/25,0", false},
        {"TRI,+,0/70000,1", false},
        {"TRI,+,-5/25,10", false},
        {"IND,+", false},
        {"TRS,E", true},
        {"TRI,-,-100/3,5", true},
        {"TRS,E,S", true},
        {"IND,-", true},
        {"IND,*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(accepted(c.command), c.ok) << c.command;
    // Twenty subsequences are the most a sequence holds.
    std::string seq = "TRI,+,0";
    for (int i = 0; i < 20; ++i)
        seq += "/1,1";
    line->send("TRS,T");
    EXPECT_TRUE(accepted(seq));
    EXPECT_FALSE(accepted(seq + "/1,1"));
    EXPECT_FALSE(accepted("TRI," + std::string(500, '1')));
}

TEST_F(SerialTest, QueriesAnswerWithTheState)
{
    EXPECT_EQ(line->query("RGA,A"), "1");
    line->send("SGA,A,20");
    line->send("SGA,B,500");
    EXPECT_EQ(line->query("RGA,A"), "20");
    EXPECT_EQ(line->query("RGA,B"), "500");
    line->send("CHA,A");
    EXPECT_EQ(line->query("STB,4"), "00000100");
    line->send("CHA,B");
    EXPECT_EQ(line->query("STB,4"), "01000000");
    // Trigger source mode in word 3, the seven modes as three bits.
    const char* modes[] = {"TRS,T", "TRS,T,S", "TRS,E", "TRS,E,S", "TRS,E,512", "TRS,X", "TRS,X,S"};
    const char* bits[] = {"001", "010", "011", "100", "101", "110", "111"};
    for (int m = 0; m < 7; ++m) {
        line->send(modes[m]);
        EXPECT_EQ(line->query("STB,3").substr(0, 3), bits[m]) << modes[m];
    }
    EXPECT_EQ(line->query("RCT"), "0");
    line->send("DSP,,SYNC");
    EXPECT_NE(ctl(sim, "display").find("[SYNC"), std::string::npos);
}

TEST_F(SerialTest, VersionOverSeveralLines)
{
    // The first line is empty; empty commands fetch the others.
    line->send("VER");
    EXPECT_EQ(line->readuntil("\r\n"), "\r\n");
    std::string l2 = line->query("");
    std::string l3 = line->query("");
    EXPECT_NE(l2.find("QMX7300 Vers "), std::string::npos) << l2;
    EXPECT_FALSE(l3.empty());
    EXPECT_TRUE(line->quiet(100));  // nothing more to read
    // Read as the fast mode dialog does: two replies joined, two characters off,
    // then the letter after the first "-" following "Vers".
    line->send("VER");
    std::string joined = line->query("") + line->query("");
    std::string text = joined.substr(2);
    size_t vers = text.find("Vers");
    ASSERT_NE(vers, std::string::npos);
    size_t dash = text.find('-', vers);
    ASSERT_NE(dash, std::string::npos);
    EXPECT_EQ(text[dash + 1], 'F');
    // That reading leaves the third line on the line, to be cleared away.
    EXPECT_EQ(line->readuntil("\r\n"), l3 + "\r\n");
    // Read as the About box does, keeping the line ends of three replies.
    line->send("VER");
    std::string r1 = line->readuntil("\r\n");
    line->send("");
    std::string r2 = line->readuntil("\r\n");
    line->send("");
    std::string r3 = line->readuntil("\r\n");
    std::string t = r1.substr(2) + r2 + r3.substr(0, r3.size() - 2);
    EXPECT_EQ(t.substr(0, t.find('\r')), l2);
    EXPECT_EQ(t.substr(t.find('\n') + 1), l3);
}

TEST_F(SerialTest, StartStopKeyAndFrontPanel)
{
    EXPECT_EQ(ctl(sim, "startstop").substr(0, 2), "OK");
    EXPECT_EQ(line->query("STB,1"), "10000000");
    EXPECT_EQ(line->query("STB,2").substr(2, 1), "1");
    EXPECT_EQ(line->query("STB,1"), "00000000");

    EXPECT_EQ(ctl(sim, "mode 6").substr(0, 2), "OK");
    EXPECT_EQ(line->query("STB,3").substr(0, 3), "110");
    EXPECT_EQ(ctl(sim, "mode 5 256").substr(0, 2), "OK");
    EXPECT_EQ(line->query("STB,3").substr(0, 3), "101");
    // Under remote control the panel is locked.
    line->send("FNC,0");
    line->query("STB,1");
    EXPECT_EQ(ctl(sim, "mode 1").substr(0, 3), "ERR");
    EXPECT_EQ(line->query("STB,3").substr(0, 3), "101");
    EXPECT_NE(ctl(sim, "state").find("trsmode=5"), std::string::npos);
}

TEST_F(SerialTest, ShortCircuitShowsTheOffsetAndAdjustmentNullsIt)
{
    ctl(sim, "set noise 1e-8");
    line->send("ISC,A,1");
    auto shorted = runA(*line, 10, 10);
    ASSERT_EQ(shorted.size(), 10u);
    // 20 to 80 uV over 10 ms at gain 1: 20 to 80 counts, all of one sign.
    double mean = std::accumulate(shorted.begin(), shorted.end(), 0.0) / 10;
    EXPECT_GT(std::fabs(mean), 15);
    EXPECT_LT(std::fabs(mean), 90);
    for (long long v : shorted)
        EXPECT_NEAR(static_cast<double>(v), mean, 5);

    line->send("ADJ,A,1");
    line->send("ADJ,A,0");
    auto adjusted = runA(*line, 10, 10);
    ASSERT_EQ(adjusted.size(), 10u);
    for (long long v : adjusted)
        EXPECT_LE(std::llabs(v), 3);

    // Without the short circuit the input signal dominates.
    line->send("ISC,A,0");
    auto open = runA(*line, 10, 10);
    ASSERT_EQ(open.size(), 10u);
    double big = 0;
    for (long long v : open)
        big = std::max(big, std::fabs(static_cast<double>(v)));
    EXPECT_GT(big, 1000);
}

TEST_F(SerialTest, TheLineSurvivesReopeningAndExclusiveUse)
{
    for (int i = 0; i < 5; ++i) {
        line.reset();
        line = std::make_unique<Line>(sim.link);
        ASSERT_TRUE(line->ok());
        EXPECT_EQ(line->query("RGA,A"), "1") << i;
    }
    // An owner that takes the line exclusively and closes it leaves it free.
    {
        Line excl(sim.pty);
        ASSERT_TRUE(excl.ok());
        ASSERT_EQ(ioctl(excl.fd(), TIOCEXCL), 0);
    }
    line.reset();
    line = std::make_unique<Line>(sim.pty);
    EXPECT_EQ(line->query("STB,1").size(), 8u);
    char target[256] = {0};
    ASSERT_GT(readlink(sim.link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.pty);
    // The symlink goes with the simulator.
    std::string link = sim.link;
    line.reset();
    kill(sim.pid, SIGTERM);
    EXPECT_TRUE(waitpath(link, true, 5000));
}

// CPU ticks (user and system) the process has used so far.
long cputicks(int pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
    if (!f)
        return -1;
    char buf[1024] = {0};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string st(buf, n);
    size_t at = st.rfind(')');
    if (at == std::string::npos)
        return -1;
    long utime = 0, stime = 0;
    // After the name: state, then 10 fields up to utime and stime.
    if (std::sscanf(st.c_str() + at + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime,
                    &stime) != 2)
        return -1;
    return utime + stime;
}

// How a program on the line can die, having sent a command: it closes the
// line; it has the line as the controlling terminal of its own session
// and is killed; or its session's terminal is hung up before it goes, as
// when the terminal window it ran in was closed.
enum class dying { closes, killed, hungup };

void dieontheline(const std::string& pty, dying how)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (how != dying::closes)
            setsid();
        // Without O_NOCTTY: a session leader with no terminal takes the line as its own.
        const int fd = open(pty.c_str(), how == dying::closes ? O_RDWR | O_NOCTTY : O_RDWR);
        if (fd < 0)
            _exit(1);
        (void)!write(fd, "FNC,0\r\n", 7);
        if (how == dying::hungup) {
            signal(SIGHUP, SIG_IGN);
            vhangup();
        }
        (void)!write(ready[1], "x", 1);
        if (how == dying::killed)
            pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    pollfd p{ready[0], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    if (how == dying::killed)
        kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
}

TEST_F(SerialTest, ProgramsDyingOnTheLineLeaveTheSimulatorIdleAndItEndsOnSigterm)
{
    line.reset();
    for (dying how : {dying::closes, dying::killed, dying::hungup}) {
        dieontheline(sim.pty, how);
        // The simulator has seen the line closed again.
        bool closed = false;
        for (int i = 0; i < 100 && !closed; ++i) {
            closed = ctl(sim, "state").find(" openers=0 ") != std::string::npos;
            if (!closed)
                poll(nullptr, 0, 20);
        }
        EXPECT_TRUE(closed) << static_cast<int>(how);
    }
    // Idle is idle: a simulator that spins on a dead descriptor burns about
    // 100 ticks a second; an idle one none or one.
    const long before = cputicks(sim.pid);
    ASSERT_GE(before, 0);
    poll(nullptr, 0, 1000);
    const long used = cputicks(sim.pid) - before;
    EXPECT_LE(used, 5) << "CPU ticks in one second after programs died on the line";
    // The line behind the symlink still answers.
    line = std::make_unique<Line>(sim.link);
    ASSERT_TRUE(line->ok());
    EXPECT_EQ(line->query("STB,1").size(), 8u);
    line.reset();
    // And SIGTERM ends it at once.
    int pfd = static_cast<int>(syscall(SYS_pidfd_open, sim.pid, 0));
    ASSERT_GE(pfd, 0);
    kill(sim.pid, SIGTERM);
    pollfd p{pfd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 5000), 1) << "qmxsim still runs 5 s after SIGTERM";
    close(pfd);
}

TEST(SerialSeed, SameSeedSameData)
{
    std::vector<long long> runs[3];
    for (int i = 0; i < 3; ++i) {
        Sim s = start({"--seed", i < 2 ? "7" : "8"});
        Line l(s.link);
        runs[i] = runA(l, 10, 5);
        stop(s);
        ASSERT_EQ(runs[i].size(), 10u);
    }
    for (size_t k = 0; k < 10; ++k)
        EXPECT_NEAR(runs[0][k], runs[1][k], 2) << k;
    long long differ = 0;
    for (size_t k = 0; k < 10; ++k)
        differ += std::llabs(runs[0][k] - runs[2][k]) > 2;
    EXPECT_GT(differ, 5);
}

class NoFastTest : public SerialTest {
    std::vector<std::string> extra() override { return {"--no-fast", "--boards", "A"}; }
};

TEST_F(NoFastTest, VersionWithoutFastOptionAndOneBoard)
{
    line->send("VER");
    line->readuntil("\r\n");
    std::string l2 = line->query("");
    line->query("");
    EXPECT_NE(l2.find("-S"), std::string::npos) << l2;
    EXPECT_FALSE(accepted("CMS,5,0,0"));
    EXPECT_TRUE(accepted("CMS,1,0,0"));
    EXPECT_EQ(line->query("STB,4"), "00000100");
    EXPECT_FALSE(accepted("CHA,B"));
    EXPECT_FALSE(accepted("CHA,*"));
    EXPECT_TRUE(accepted("CHA,A"));
}
