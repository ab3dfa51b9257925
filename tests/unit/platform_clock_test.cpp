// The clock texts and the two clocks; the test clock: what it skips, what it
// never skips (an answer on its way from an in-process peer), a peer's
// pauses on it, and time that never goes back when it is turned off.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>
#include <regex>

#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "tests/support/testclock.h"
#include "tests/unit/link_fakeinst.h"

TEST(Clock, TextsHaveTheirFixedForms)
{
    EXPECT_TRUE(std::regex_match(plat::datetext(), std::regex("(0[1-9]|1[0-2])-[0-3][0-9]-[0-9]{4}")));
    EXPECT_TRUE(std::regex_match(plat::timetext(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

TEST(Clock, TimerIsSecondsSinceMidnightAndMonotimeNeverGoesBack)
{
    const double t = plat::timer();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 86401.0);
    const double a = plat::monotime();
    const double b = plat::monotime();
    EXPECT_GE(b, a);
}

namespace {

constexpr int hour_ms = 3600 * 1000;

// The program's end of a scripted instrument's pseudo-terminal, raw.
struct line {
    int fd = -1;
    explicit line(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    ~line() { close(fd); }
    void send(const std::string& s)
    {
        ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
    std::string take()
    {
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    }
    // clockpoll on the line for at most ms.
    int wait(int ms)
    {
        pollfd p{fd, POLLIN, 0};
        return plat::clockpoll(&p, 1, ms);
    }
};

// Seconds between two seconds-since-midnight readings across a midnight.
double timerspan(double from, double to)
{
    return std::fmod(to - from + 86400.0, 86400.0);
}

}  // namespace

TEST(Testclock, AWaitNothingCanEndIsSkippedToItsDeadline)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const double m0 = plat::monotime(), t0 = plat::timer();
    {
        testclock::on skipped;
        pollfd q{p[0], POLLIN, 0};
        // An hour of silence: skipped, or the test would not end.
        EXPECT_EQ(plat::clockpoll(&q, 1, hour_ms), 0);
        EXPECT_GE(plat::monotime() - m0, 3600.0);
        EXPECT_GE(timerspan(t0, plat::timer()), 3599.9);
        plat::clocksleep(1800.0);
        EXPECT_GE(plat::monotime() - m0, 5400.0);

        // Something to read ends the wait with nothing skipped.
        const double m1 = plat::monotime();
        ASSERT_EQ(write(p[1], "x", 1), 1);
        EXPECT_EQ(plat::clockpoll(&q, 1, hour_ms), 1);
        EXPECT_LT(plat::monotime() - m1, 60.0);
    }
    // Off again: real waits, and what was skipped stays skipped.
    const double m2 = plat::monotime();
    EXPECT_GE(m2 - m0, 5400.0);
    pollfd q{p[0], POLLIN, 0};
    EXPECT_EQ(plat::clockpoll(&q, 1, 0), 1);
    EXPECT_GE(plat::monotime(), m2);
    close(p[0]);
    close(p[1]);
}

TEST(Testclock, AHeadlessWaitForKeysAloneLetsItsTimePass)
{
    plat::frontstart(plat::fe_headless);
    plat::keydiscard();
    testclock::on skipped;
    const double m0 = plat::monotime();
    EXPECT_FALSE(plat::keywait(hour_ms));
    EXPECT_GE(plat::monotime() - m0, 3600.0);
    // A scripted key still ends the wait at once.
    plat::keyscript({'a'});
    const double m1 = plat::monotime();
    EXPECT_TRUE(plat::keywait(hour_ms));
    EXPECT_EQ(plat::keyget(), 'a');
    EXPECT_LT(plat::monotime() - m1, 60.0);
}

TEST(Testclock, AnInProcessPeersAnswerIsNeverTakenForSilence)
{
    // The answer leaves the peer's thread microseconds after the command
    // arrives; a wait of an hour must see it every time, with nothing skipped.
    fakeinst::instrument inst(fakeinst::replies({{"PING", "PONG"}}));
    line l(inst.path());
    testclock::on skipped;
    const double m0 = plat::monotime();
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        l.send("PING\r\n");
        std::string got;
        while (got.find("\r\n") == std::string::npos) {
            ASSERT_EQ(l.wait(hour_ms), 1);
            got += l.take();
        }
        ASSERT_EQ(got, "PONG\r\n");
    }
    EXPECT_LT(plat::monotime() - m0, 600.0);
    // A command it does not answer: the wait is skipped once the peer is idle.
    l.send("QUIET\r\n");
    EXPECT_EQ(l.wait(hour_ms), 0);
    EXPECT_EQ(inst.commands().back(), "QUIET");
}

TEST(Testclock, APeersPausesRunOnTheTestClock)
{
    // Three pieces ten seconds apart.
    fakeinst::instrument inst([](const std::string&, int) {
        return fakeinst::answer{{"a", "b", "c"}, 10000};
    });
    line l(inst.path());
    testclock::on skipped;
    const double m0 = plat::monotime();
    l.send("GO\r\n");
    ASSERT_EQ(l.wait(hour_ms), 1);
    EXPECT_EQ(l.take(), "a");
    EXPECT_LT(plat::monotime() - m0, 5.0);
    // A wait shorter than the pause ends at its own deadline, with nothing.
    EXPECT_EQ(l.wait(4000), 0);
    EXPECT_GE(plat::monotime() - m0, 4.0);
    EXPECT_LT(plat::monotime() - m0, 9.0);
    // A longer one ends when the pause does, with the next piece.
    ASSERT_EQ(l.wait(hour_ms), 1);
    EXPECT_EQ(l.take(), "b");
    EXPECT_GE(plat::monotime() - m0, 10.0);
    EXPECT_LT(plat::monotime() - m0, 15.0);
    ASSERT_EQ(l.wait(hour_ms), 1);
    EXPECT_EQ(l.take(), "c");
    EXPECT_GE(plat::monotime() - m0, 20.0);
    EXPECT_LT(plat::monotime() - m0, 25.0);
    EXPECT_EQ(l.wait(hour_ms), 0);
}
