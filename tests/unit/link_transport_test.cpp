// The serial link on real pseudo-terminals: the open text and its parsing,
// the ways an open fails, the bytes a command goes out as, and readqmx's
// fragments, silence, retries, keepcrlf and lost line; testcom and the
// channel boards; the IEEE-488 link without its library.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "core/globals.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "tests/support/scratch.h"
#include "tests/support/testclock.h"
#include "tests/unit/link_fakeinst.h"

namespace {

using fakeinst::answer;
using fakeinst::instrument;
using fakeinst::replies;

class Link : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
    }
    void TearDown() override { closecom(); }

    // Opens the serial link on the instrument's pty as start-up does.
    void open(instrument& inst)
    {
        comportpath[1] = inst.path();
        ASSERT_EQ(opencom(), 0) << plat::serreason();
        ASSERT_EQ(linkerror, 0);
        linkstate = 1;
    }
};

TEST_F(Link, OpenTextFromTheSettings)
{
    EXPECT_EQ(comopentext(), "COM1:9600,N,8,1,LF,OP1000");
    struct row {
        int16_t port, baud, parity, bits, stop;
        const char* text;
    } rows[] = {
        {2, 1200, 1, 7, 2, "COM2:1200,E,7,2,LF,OP1000"},
        {4, 300, 2, 8, 1, "COM4:300,O,8,1,LF,OP1000"},
        {1, 9600, 3, 8, 1, "COM1:96008,1,LF,OP1000"},  // an unknown parity leaves its part out
    };
    for (const row& r : rows) {
        comport = r.port;
        baudrate = r.baud;
        parity = r.parity;
        databits = r.bits;
        stopbits = r.stop;
        EXPECT_EQ(comopentext(), r.text);
    }
}

TEST_F(Link, OpenTextParsing)
{
    plat::seropts o;
    ASSERT_TRUE(plat::serparse("COM3:2400,E,7,2,LF,OP1000", o));
    EXPECT_EQ(o.port, 3);
    EXPECT_EQ(o.baud, 2400);
    EXPECT_EQ(o.parity, 'E');
    EXPECT_EQ(o.databits, 7);
    EXPECT_EQ(o.stopbits, 2);
    EXPECT_TRUE(o.lfaftercr);
    EXPECT_EQ(o.openwaitms, 1000);
    ASSERT_TRUE(plat::serparse("COM1:9600,N,8,1", o));
    EXPECT_FALSE(o.lfaftercr);
    for (const char* bad : {"COM1:96008,1,LF,OP1000", "COM1:9600,X,8,1,LF", "COM1:9600,N,9,1",
                            "COM1:9600,N,8,3", "COM1:2000,N,8,1", "COM0:9600,N,8,1", "LPT1:9600,N,8,1",
                            "COM1:9600,N,8,1,ZZ", "COM1:9600,N,8,1,OPx", "COM1", ""}) {
        EXPECT_FALSE(plat::serparse(bad, o)) << bad;
    }
}

TEST_F(Link, OpenFailures)
{
    // No such device, an unknown parity, a COM number without a device, a file that is no tty.
    comportpath[1] = "/dev/qmx-no-such-port";
    EXPECT_EQ(opencom(), 1);
    EXPECT_EQ(linkerror, 1);
    EXPECT_NE(linkreason().find("no serial port /dev/qmx-no-such-port"), std::string::npos) << linkreason();

    instrument inst(replies({}));
    comportpath[1] = inst.path();
    parity = 3;
    EXPECT_EQ(opencom(), 1);
    EXPECT_NE(linkreason().find("malformed"), std::string::npos);
    parity = 0;

    comport = 5;
    EXPECT_EQ(opencom(), 1);
    comport = 1;

    const scratch::folder tmp("notty");
    const std::string file = tmp.string() + "/notty";
    {
        std::ofstream(file) << "x";
    }
    comportpath[1] = file;
    EXPECT_EQ(opencom(), 1);
    EXPECT_NE(linkreason().find("is not a serial port"), std::string::npos);
    if (geteuid() != 0) {
        chmod(file.c_str(), 0);
        EXPECT_EQ(opencom(), 1);
        EXPECT_NE(linkreason().find("permission denied on " + file + " (is the user in the dialout group?)"),
                  std::string::npos)
            << linkreason();
    }
    EXPECT_FALSE(plat::seropened());
}

TEST_F(Link, OwnTerminalIsNeverTheInstrumentLine)
{
    // A child in a session of its own whose controlling terminal is a fresh
    // pseudo-terminal: /dev/tty, that terminal's own name, and a terminal on
    // standard input are each refused with the reason; another pty opens.
    const std::string texts[] = {"/dev/tty", "ctty", "stdin", "other"};
    for (int kind = 0; kind < 4; ++kind) {
        instrument term(replies({})), other(replies({}));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setsid();
            int fd = ::open(term.path().c_str(), O_RDWR);  // becomes the controlling terminal
            if (fd < 0)
                _exit(10);
            std::string device = kind == 0 ? "/dev/tty" : kind == 1 ? term.path() : other.path();
            if (kind == 2) {
                // stdin on the other pty, which is not the controlling terminal
                int in = ::open(other.path().c_str(), O_RDWR | O_NOCTTY);
                dup2(in, 0);
            }
            const int e = plat::seropen("COM1:9600,N,8,1,LF,OP1000", device);
            const bool refused = e != 0 && plat::serreason().find("own terminal") != std::string::npos;
            _exit(kind == 3 ? (e == 0 ? 0 : 1) : (refused ? 0 : 2));
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << texts[kind] << " status " << status;
    }
}

TEST_F(Link, PortIsExclusive)
{
    instrument inst(replies({}));
    // Held by another program (its flock): the open fails and says so.
    int other = ::open(inst.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    comportpath[1] = inst.path();
    EXPECT_EQ(opencom(), 1);
    EXPECT_NE(linkreason().find("busy"), std::string::npos) << linkreason();
    close(other);

    // Ours: nobody else can open it (root passes TIOCEXCL by, so only the lock is tested then).
    ASSERT_EQ(opencom(), 0);
    int third = ::open(inst.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (third >= 0) {
        EXPECT_EQ(geteuid(), 0u) << "a second open of the port succeeded";
        EXPECT_NE(flock(third, LOCK_EX | LOCK_NB), 0);
        close(third);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }
    // Closed, it can be opened again.
    closecom();
    EXPECT_EQ(opencom(), 0);
}

TEST_F(Link, CommandGoesOutWithCarriageReturnAndLineFeed)
{
    instrument inst(replies({}));
    open(inst);
    writeqmx("SGA,A,10");
    EXPECT_EQ(linkerror, 0);
    writeqmx("TRS,E,1024");
    ASSERT_TRUE(inst.waitcommands(2));
    EXPECT_EQ(inst.rawreceived(), "SGA,A,10\r\nTRS,E,1024\r\n");
}

TEST_F(Link, ReplyIsTheTextBeforeTheCarriageReturn)
{
    instrument inst(replies({{"STB,1", "00001000"}, {"VER", "Vers 2.1-F"}}));
    open(inst);
    std::string r = "old";
    readqmx("STB,1", r);
    EXPECT_EQ(r, "00001000");
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(linkstate, 1);
    readqmx("VER", r);
    EXPECT_EQ(r, "Vers 2.1-F");
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"STB,1", "VER"}));
}

TEST_F(Link, KeepCrLfKeepsTheLineEndAndWhatFollows)
{
    instrument inst([](const std::string& c, int) { return answer{{"Vers 2\r\nline two\r\n"}}; });
    open(inst);
    keepcrlf = 1;
    std::string r;
    readqmx("VER", r);
    EXPECT_EQ(r, "Vers 2\r\nline two\r\n");
}

TEST_F(Link, StatusWordInTwoFragmentsIsAssembled)
{
    // The second half comes 300 ms after the first, well inside the 2 s of silence.
    instrument inst([](const std::string& c, int) { return answer{{"0000", "1000\r\n"}, 300}; });
    open(inst);
    std::string r;
    readqmx("STB,1", r);
    EXPECT_EQ(r, "00001000");
    EXPECT_EQ(inst.commands().size(), 1u);
}

TEST_F(Link, RepliesToACommandSentAgainMayChangeTheirLength)
{
    // A command polled again is first looked for after the time its last
    // reply took; whatever length and pieces the next reply has, it is
    // taken whole.
    testclock::on skipped;
    struct row {
        answer reply;
        const char* text;
    } rows[] = {
        {{{"00001000\r\n"}}, "00001000"},
        {{{"00001000\r\n"}}, "00001000"},               // the same length
        {{{"01\r\n"}}, "01"},                           // shorter
        {{{"0000100011\r\n"}}, "0000100011"},           // longer
        {{{"0000", "100011\r\n"}, 300}, "0000100011"},  // in two pieces, the second late
        {{{"00001000\r\n"}}, "00001000"},
    };
    std::vector<answer> script;
    for (const row& r : rows)
        script.push_back(r.reply);
    instrument inst([&script](const std::string& c, int n) {
        return c == "STB,1" && n <= static_cast<int>(script.size()) ? script[static_cast<size_t>(n - 1)]
                                                                    : answer{{"Vers 2.1-F\r\n"}};
    });
    open(inst);
    std::string r;
    for (const row& want : rows) {
        readqmx("STB,1", r);
        EXPECT_EQ(r, want.text);
        EXPECT_EQ(linkerror, 0);
    }
    readqmx("VER", r);  // another command is not held to the status word's length
    EXPECT_EQ(r, "Vers 2.1-F");
    EXPECT_EQ(inst.commands().size(), std::size(rows) + 1);  // nothing was sent twice
}

TEST_F(Link, FragmentsAreKeptAcrossARetry)
{
    // A late instrument: the first send gets the first half, the repeated
    // send (after 2 s of silence) the rest.
    testclock::on skipped;
    instrument inst(
        [](const std::string& c, int n) { return n == 1 ? answer{{"0101"}} : answer{{"0000\r\n"}}; });
    open(inst);
    std::string r;
    readqmx("STB,2", r);
    EXPECT_EQ(r, "01010000");
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"STB,2", "STB,2"}));
}

TEST_F(Link, SilentLineSendsThreeTimesAndGivesWhatArrived)
{
    // Only a fragment ever comes: no fault, the fragment is the reply.
    testclock::on skipped;
    instrument inst([](const std::string& c, int n) { return n == 1 ? answer{{"01"}} : answer{}; });
    open(inst);
    std::string r = "old";
    readqmx("STB,1", r);
    EXPECT_EQ(r, "01");
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(linkstate, 1);
    EXPECT_EQ(inst.commands().size(), 3u);
}

TEST_F(Link, EndlessStreamWithoutLineEndFailsAsASilentLineDoes)
{
    // A device that is not the instrument (or a wrong baud rate): characters
    // and never a line end. A burst is cut at the reply's cap at once ...
    testclock::on skipped;
    {
        instrument inst(
            [](const std::string& c, int n) { return n == 1 ? answer{{std::string(2000, 'x')}} : answer{}; });
        open(inst);
        std::string r;
        const double t0 = plat::monotime();
        readqmx("STB,1", r);
        EXPECT_LT(plat::monotime() - t0, 1.0);
        EXPECT_GT(r.size(), 0u);
        EXPECT_LE(r.size(), 256u);
        EXPECT_EQ(linkerror, 0);
        EXPECT_EQ(inst.commands().size(), 1u);
        closecom();
    }
    // ... and a trickle that restarts the silence with every character ends
    // at the reply's deadline: the silence of each send plus the line time
    // of the cap (here one send: 2 s + 256 characters at 9600 baud).
    {
        instrument inst([](const std::string& c, int n) {
            return answer{std::vector<std::string>(100, "y"), 300};
        });
        open(inst);
        retrycount = 1;
        std::string r;
        const double t0 = plat::monotime();
        readqmx("STB,1", r);
        const double spent = plat::monotime() - t0;
        EXPECT_GT(spent, 2.0);
        EXPECT_LT(spent, 2.0 + 256 * 10.0 / 9600 + 0.5);
        EXPECT_EQ(r.find_first_not_of('y'), std::string::npos) << r;
        EXPECT_EQ(linkerror, 0);
    }
}

TEST_F(Link, TestcomCountsTheChannelBoards)
{
    struct row {
        const char* word2;
        const char* word4;
        int16_t boards;
        size_t commands;
    } rows[] = {
        {"00010000", "00000000", 0, 3}, {"00010000", "00001000", 1, 3},  // channel A only
        {"00010000", "01000000", 1, 3},                                  // channel B only
        {"00010000", "11001100", 2, 3}, {"00010000", "0", 2, 3},  // a short word: both pairs differ from "00"
        {"00000000", "00000000", 9, 2},  // no condition in word 2: word 4 is not read
        {"00110000", "00000000", 9, 2},  // the start/stop request wins over position 4
    };
    for (const row& r : rows) {
        instrument inst(replies({{"STB,1", "00000000"}, {"STB,2", r.word2}, {"STB,4", r.word4}}));
        closecom();
        open(inst);
        channelboards = 9;
        EXPECT_EQ(testcom(), 0) << r.word2 << " " << r.word4;
        EXPECT_EQ(channelboards, r.boards) << r.word2 << " " << r.word4;
        EXPECT_EQ(inst.commands().size(), r.commands);
        EXPECT_EQ(retrycount, 3);
    }
}

TEST_F(Link, TestcomWantsEightCharacters)
{
    instrument inst(replies({{"STB,1", "0000000"}}));
    open(inst);
    EXPECT_EQ(testcom(), -1);
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"STB,1"}));
}

TEST_F(Link, StaleCharactersAreClearedOnlyByClearbufrs)
{
    instrument inst(replies({}));
    open(inst);
    inst.send("late reply\r\n");
    // Wait for the stale line to arrive before the test goes on.
    ASSERT_EQ(plat::serwait(5000), 1);
    std::string r;
    readqmx("STB,1", r);
    EXPECT_EQ(r, "late reply");
    // The real reply to that command comes after the stale line was taken
    // (sent here: the instrument's own answer could come before readqmx
    // reads, and be read with it); it waits in the buffer and is dropped.
    inst.send("00000001\r\n");
    ASSERT_EQ(plat::serwait(5000), 1);
    EXPECT_GT(plat::sercount(), 0);
    clearbufrs();
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(plat::sercount(), 0);
}

TEST_F(Link, LostLineFaultsTheNextCommand)
{
    auto inst = std::make_unique<instrument>(replies({{"STB,3", "001"}}));
    open(*inst);
    linkstate = 0;
    inst->hangup();
    writeqmx("DSP,,RDY ");
    EXPECT_EQ(linkerror, 1);
    std::string r;
    readqmx("STB,3", r);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
    // A hung-up line is never readable for the waits: they wait for keys only
    // (here none can come, so the wait ends at once instead of reporting data).
    EXPECT_EQ(waitlinkorkey(1000), 0);
    clearbufrs();
    EXPECT_EQ(linkerror, 1);
}

TEST_F(Link, HpibAndUndefinedKinds)
{
    linktype = 3;
    plat::keyscript({13});  // the message box
    EXPECT_EQ(opencom(), 1);
    EXPECT_FALSE(plat::keywaiting());
    std::string r = "x";
    linkstate = 0;
    readqmx("STB,1", r);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
    writeqmx("RUN");
    EXPECT_EQ(linkerror, 0);

    linktype = 4;
    EXPECT_EQ(opencom(), 1);
    linkstate = 0;
    readqmx("STB,1", r);
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(r, "x");
}

TEST_F(Link, GpibWithoutItsLibrary)
{
    linktype = 2;
    gpiblibname = "/nonexistent/libqmxnogpib.so";
    EXPECT_EQ(opencom(), 1);
    EXPECT_LT(gpibdevice, 0);
    EXPECT_NE(linkreason().find("not loaded"), std::string::npos) << linkreason();
    // With no device, a read yields the blank buffer and a lost link.
    std::string r;
    linkstate = 0;
    readqmx("STB,1", r);
    EXPECT_EQ(r, std::string(60, ' '));
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(linkstate, 2);
}

}  // namespace
