// Whole acquisition runs against the simulator on a pseudo-terminal and over
// its IEEE-488 socket: every trigger mode, fast mode, block and immediate
// read-back, the ways to start, cancel and break a run, and the messages of
// the instrument and of the program on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/readback.h"
#include "acquisition/run.h"
#include "acquisition/tempfile.h"
#include "core/globals.h"
#include "instrument/trigmode.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "tests/support/sim.h"
#include "tests/support/testclock.h"
#include "tests/unit/link_fakeinst.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

// What the instrument sent after the last RUN: its data lines, in order,
// taken from the simulator's trace.
struct sentvalue {
    char channel;
    double value;
    bool marked;
};

std::string unescape(const std::string& s, size_t from)
{
    std::string out;
    for (size_t i = from; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 >= s.size()) {
            out += s[i];
            continue;
        }
        const char e = s[++i];
        if (e == 'r')
            out += '\r';
        else if (e == 'n')
            out += '\n';
        else if (e == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += e;
    }
    return out;
}

std::vector<sentvalue> sentdata(const simh::sim& s)
{
    std::ifstream in(s.trace);
    std::vector<sentvalue> values;
    static const std::regex data("^(-?[0-9]+) ([AB])(!?)$");
    for (std::string line; std::getline(in, line);) {
        const size_t sp = line.find(' ');
        if (sp == std::string::npos || line.size() < sp + 3)
            continue;
        const std::string text = unescape(line, sp + 3);
        if (line[sp + 1] == '<') {
            if (text == "RUN")
                values.clear();
            continue;
        }
        if (line[sp + 1] != '>')
            continue;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find_first_of("\r\n\x1a", at);
            if (end == std::string::npos)
                end = text.size();
            std::smatch m;
            const std::string piece = text.substr(at, end - at);
            if (std::regex_match(piece, m, data))
                values.push_back({m[2].str()[0], std::stod(m[1].str()), !m[3].str().empty()});
            at = end + 1;
        }
    }
    return values;
}

class AcqRun : public ::testing::Test {
  protected:
    simh::sim s;
    scratch::folder tmp{"acqrun", scratch::inside};
    std::vector<std::thread> helpers;

    void SetUp() override { begin({"--baud", "115200"}); }

    void begin(const std::vector<std::string>& args)
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        memorybudget = 1e9;
        s = simh::start(args);
        ASSERT_GT(s.pid, 0);
        simh::connectserial(s);
        ASSERT_EQ(linkstate, 0);
    }
    void TearDown() override
    {
        for (auto& t : helpers)
            t.join();
        helpers.clear();
        closecom();
        simh::stop(s);
    }

    // Runs `then` (on its own thread) once the simulator receives `command`.
    void when(const std::string& command, std::function<void()> then)
    {
        const size_t from = simh::received(s).size();
        helpers.emplace_back([this, command, then, from] {
            for (;;) {
                const auto got = simh::received(s);
                for (size_t i = from; i < got.size(); ++i)
                    if (got[i] == command) {
                        then();
                        return;
                    }
                if (!simh::waitreceived(s, got.size() + 1, 30000))
                    return;
            }
        });
    }

    // The trigger mode set in the program and sent to the instrument.
    static void mode(int m)
    {
        trsmode = static_cast<int16_t>(m);
        ASSERT_EQ(comtrs(), 0);
    }
    static void sequence(int direction, int start, const std::vector<std::pair<int, int>>& rows)
    {
        for (auto& r : trigseq)
            r[1] = r[2] = 0;
        trigseq[0][1] = direction;
        trigseq[0][2] = start;
        for (size_t i = 0; i < rows.size(); ++i) {
            trigseq[i + 1][1] = rows[i].first;
            trigseq[i + 1][2] = rows[i].second;
        }
    }

    // A run started with ENTER in Ready; the screen under it must come back.
    void run(std::vector<int> readykeys = {keyenter})
    {
        if (!readykeys.empty())
            plat::keywhen("Ready to start", readykeys);
        std::vector<std::string> before;
        for (int r = 1; r <= 25; ++r)
            before.push_back(plat::vidtext(r));
        runqmx();
        for (int r = 1; r <= 25; ++r)
            ASSERT_EQ(plat::vidtext(r), before[static_cast<size_t>(r - 1)]) << "row " << r;
    }

    // Every command the simulator has received, once it has taken all that
    // was sent: a status read answered means everything before it arrived.
    std::vector<std::string> allreceived()
    {
        std::string reply;
        readqmx("STB,3", reply);
        auto all = simh::received(s);
        all.erase(std::remove(all.begin(), all.end(), "STB,3"), all.end());
        return all;
    }
    // The commands received from `first` on (the last time it was received).
    std::vector<std::string> commandsfrom(const std::string& first)
    {
        const auto all = allreceived();
        for (size_t i = all.size(); i-- > 0;)
            if (all[i] == first)
                return {all.begin() + static_cast<long>(i), all.end()};
        return {};
    }
    size_t count(const std::string& command)
    {
        const auto all = allreceived();
        return static_cast<size_t>(std::count(all.begin(), all.end(), command));
    }

    // The data set holds exactly what the instrument sent, with cumulated
    // values restarting after each marked point.
    void datamatches(const simh::sim& from)
    {
        const auto sent = sentdata(from);
        std::vector<sentvalue> a, b;
        for (const auto& v : sent)
            (v.channel == 'A' ? a : b).push_back(v);
        ASSERT_EQ(pointcount, static_cast<float>(std::max(a.size(), b.size())));
        for (int c = 0; c < 2; ++c) {
            const auto& want = c == 0 ? a : b;
            const auto& chan = c == 0 ? chana : chanb;
            const auto& flag = c == 0 ? flaga : flagb;
            double cum = 0;
            for (size_t i = 1; i <= want.size(); ++i) {
                cum = want[i - 1].marked ? 0 : cum + want[i - 1].value;
                ASSERT_EQ(chan[i][1], want[i - 1].value) << "channel " << c << " point " << i;
                ASSERT_EQ(chan[i][2], cum) << "channel " << c << " point " << i;
                ASSERT_EQ(flag[i], want[i - 1].marked ? '!' : ' ');
            }
        }
    }
};

TEST_F(AcqRun, TimerModeFromReadyToData)
{
    mode(1);
    sequence(1, 0, {{25, 10}});
    datanotsaved = 0;
    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("Data read ", {'x'});
    run({});
    EXPECT_EQ(plat::keyget(), 'x');  // the result line was shown
    EXPECT_EQ(pointcount, 25);
    for (int i = 0; i <= 25; ++i)
        ASSERT_EQ(abscissa[i], 10.0 * i);
    datamatches(s);
    EXPECT_EQ(datanotsaved, 1);
    EXPECT_EQ(datatitle, "UNTITLED");
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
    // The set-up and the run in the instrument's order.
    const auto cmds = allreceived();
    const std::vector<std::string> setup = {"TRI,+,0/25,10", "STB,1",  "IMD,0", "CUM,0",
                                            "FNC,0",         "EOD,26", "NBO,0"};
    auto tri = std::find(cmds.begin(), cmds.end(), "TRI,+,0/25,10");
    ASSERT_NE(tri, cmds.end());
    EXPECT_EQ(std::vector<std::string>(tri, tri + static_cast<long>(setup.size())), setup);
    // Then the gains for the header lines, Ready, and the start.
    auto ready = std::find(tri, cmds.end(), "DSP,,RDY ");
    auto start = std::find(tri, cmds.end(), "RUN");
    EXPECT_LT(ready, start);
    EXPECT_NE(start, cmds.end());
    const auto tail = commandsfrom("DSP,,READ");
    ASSERT_GE(tail.size(), 5u);
    EXPECT_EQ(tail[1], "ENQ");
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
              (std::vector<std::string>{"DSP,,END ", "FNC,1", "DSP,, "}));
    EXPECT_EQ(count("RUN"), 1u);
    EXPECT_EQ(count("DSP,,RUN "), 1u);
    // The header of the new data set.
    EXPECT_TRUE(
        std::regex_match(header[1], std::regex("QMX7300 :   \\d\\d-\\d\\d-\\d{4}   \\d\\d:\\d\\d:\\d\\d")));
    EXPECT_EQ(header[2], std::string(header[1].size(), '='));
    EXPECT_EQ(header[3].rfind("Channel A : gain =", 0), 0u);
    EXPECT_NE(header[3].find("Drift = "), std::string::npos);
    EXPECT_EQ(header[5], texttr(1));
    EXPECT_EQ(header[6], "Trigger : +,0/25,10");
    EXPECT_EQ(header[8].substr(9, 8), "    time");
    EXPECT_EQ(header[9].substr(13, 3), " ms");
    EXPECT_EQ(abscissakind, 1);
}

TEST_F(AcqRun, SynchronisedTimerMode)
{
    mode(2);
    sequence(1, 5, {{4, 20}, {2, 100}});
    run();
    EXPECT_EQ(pointcount, 6);
    EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 7),
              (std::vector<double>{5, 25, 45, 65, 85, 185, 285}));
    datamatches(s);
    EXPECT_EQ(count("DSP,,SYNC"), 1u);
}

TEST_F(AcqRun, EncoderModes)
{
    struct row {
        int mode;
        int direction, start;
        std::vector<double> expected;
    } rows[] = {
        {3, -1, 500, {500, 480, 460, 440, 390}},
        {4, 1, -100, {-100, -80, -60, -40, 10}},
        {5, 1, 100, {100, 120, 140, 160, 210}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        encodercycles = 1024;
        mode(r.mode);
        sequence(r.direction, r.start, {{3, 20}, {1, 50}});
        datanotsaved = 0;
        if (r.mode != 3) {
            // Before the index the instrument refuses the start.
            const size_t runs = count("RUN");
            plat::keywhen("Ready to start", {keyenter});
            plat::keywhen("Run not started : encoder position not initialized", {keyenter});
            runqmx();
            EXPECT_TRUE(plat::keyscriptdone());
            EXPECT_EQ(count("RUN"), runs + 1);
            EXPECT_EQ(commandsfrom("RUN"),
                      (std::vector<std::string>{"RUN", "STB,1", "DSP,, ", "FNC,1", "DSP,, "}));
            // Manual index search; the simulator's index mark is "passed".
            writeqmx("IND");
            EXPECT_EQ(simh::ctl(s, "index").rfind("OK", 0), 0u);
        }
        datanotsaved = 0;
        run();
        EXPECT_EQ(pointcount, 4);
        EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 5), r.expected);
        datamatches(s);
        EXPECT_EQ(header[8].substr(9, 8), "position");
        EXPECT_EQ(header[9].substr(13, 3), "pls");
    }
}

TEST_F(AcqRun, ExternalTriggerModes)
{
    simh::ctl(s, "set ext-rate off");
    for (int m : {6, 7}) {
        SCOPED_TRACE(m);
        mode(m);
        datatitle = "KEPT.DAT";
        datanotsaved = 0;
        // Eleven triggers make ten values per channel; the instrument's
        // start/stop key then breaks the acquisition (and, still set on the
        // next pass, the processing).
        when("DSP,,RUN ", [this] {
            simh::ctl(s, "trigger 11");
            simh::ctl(s, "startstop");
        });
        run();
        for (auto& t : helpers)
            t.join();
        helpers.clear();
        EXPECT_EQ(pointcount, 10);
        ASSERT_EQ(abscissa.size(), 11u);
        for (int i = 0; i <= 10; ++i)
            ASSERT_EQ(abscissa[i], i);
        datamatches(s);
        EXPECT_EQ(datatitle, "KEPT.DAT");
        EXPECT_EQ(header[6], std::string(79, ' '));
        EXPECT_EQ(header[8].substr(9, 8), " trigger");
        EXPECT_EQ(errorruntext, "Calculation broken");
        EXPECT_EQ(count("DSP,,SYNC"), m == 7 ? 1u : 0u);
    }
}

TEST_F(AcqRun, FastModeInBothTimeReferences)
{
    for (const char* tm : {"SSY", "IFT"}) {
        SCOPED_TRACE(tm);
        fastrepetitive = 3;
        fastincrement = 100;
        fastperiod = 200000;
        timemode = tm;
        mode(2);
        sequence(1, 0, {{5, 10}});
        arranged = 1;
        datanotsaved = 0;
        run();
        // Three repetitions of the start and five triggers.
        EXPECT_EQ(pointcount, 18);
        EXPECT_EQ(lastindex, 18);
        const std::vector<double> ssy{0,      10000,  20000,  30000,  40000,  50000,  200100,
                                      210100, 220100, 230100, 240100, 250100, 400200, 410200,
                                      420200, 430200, 440200, 450200, 600300};
        const std::vector<double> ift{0,      10000,  20000,  30000,  40000,  50000,  200000,
                                      210100, 220100, 230100, 240100, 250100, 400000, 410200,
                                      420200, 430200, 440200, 450200, 600000};
        EXPECT_EQ(std::vector<double>(abscissa.begin(), abscissa.begin() + 19),
                  std::string(tm) == "SSY" ? ssy : ift);
        datamatches(s);
        EXPECT_EQ(arranged, 0);
        EXPECT_EQ(count(std::string("CMS,3,100,") + (std::string(tm) == "SSY" ? "0" : "1")), 2u);
        EXPECT_EQ(abscissaunit, " us");
        EXPECT_EQ(header[9].substr(13, 3), " us");
        EXPECT_EQ(header[7], std::string("CMS,3,100,") + (std::string(tm) == "SSY" ? "0" : "1") +
                                 " per.: 200[ms] Not arr.");
    }
    // A run outside fast mode has no fast-mode line.
    fastrepetitive = 1;
    mode(1);
    datanotsaved = 0;
    run();
    EXPECT_EQ(header[7], "");
}

TEST_F(AcqRun, ImmediateReadBackOverTheSerialLine)
{
    serialreadmode = 1;
    simh::connectserial(s);
    ASSERT_EQ(readmode, 1);
    mode(1);
    sequence(1, 0, {{12, 5}});
    run();
    EXPECT_EQ(pointcount, 12);
    datamatches(s);
    EXPECT_EQ(count("IMD,1"), 1u);
    EXPECT_EQ(count("ENQ"), 24u);
}

TEST_F(AcqRun, ImmediateReadBackOverIeee488)
{
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    mode(1);
    sequence(1, 0, {{12, 5}});
    run();
    EXPECT_EQ(pointcount, 12);
    datamatches(s);
    EXPECT_EQ(count("IMD,1"), 1u);
    EXPECT_EQ(count("ENQ"), 0u);  // the instrument talks its lines unasked
}

TEST_F(AcqRun, CancelInReady)
{
    mode(1);
    resizedata(3);
    pointcount = 3;
    chana[2][1] = 42;
    header[1] = "QMX7300 :   old";
    header[6] = "Trigger : old";
    drift = {0, 1.5, 2.5};
    datatitle = "OLD.DAT";
    abscissakind = 2;  // the data set in memory is of another trigger mode
    // TAB moves the focus to Motor (ENTER opens the motor dialog), then to
    // Cancel (ENTER cancels); SHIFT-TAB from OK goes to Cancel.
    struct row {
        std::vector<int> keys;
        bool motor;
    } rows[] = {
        {{keytab, keyenter, keytab, keyenter}, true}, {{keyshifttab, keyenter}, false}, {{'C'}, false}};
    for (const auto& r : rows) {
        std::vector<int> first(r.keys.begin(),
                               r.keys.begin() + (r.motor ? 2 : static_cast<long>(r.keys.size())));
        plat::keywhen("Ready to start", first);
        if (r.motor) {
            plat::keywhen("Motor motion", {keyesc});
            plat::keyscript({r.keys[2], r.keys[3]});
        }
        runqmx();
        EXPECT_TRUE(plat::keyscriptdone());
        EXPECT_EQ(pointcount, 3);
        EXPECT_EQ(chana[2][1], 42);
        EXPECT_EQ(header[1], "QMX7300 :   old");
        EXPECT_EQ(header[6], "Trigger : old");
        // The data set keeps its drift correction, title and abscissa kind.
        EXPECT_EQ(drift[1], 1.5);
        EXPECT_EQ(drift[2], 2.5);
        EXPECT_EQ(datatitle, "OLD.DAT");
        EXPECT_EQ(abscissakind, 2);
        EXPECT_EQ(count("RUN"), 0u);
        EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
        const auto tail = commandsfrom("DSP,,RDY ");
        ASSERT_GE(tail.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
                  (std::vector<std::string>{"DSP,, ", "FNC,1", "DSP,, "}));
    }
}

TEST_F(AcqRun, StartedByTheInstrumentsKey)
{
    mode(1);
    sequence(1, 0, {{10, 5}});
    when("DSP,,RDY ", [this] { simh::ctl(s, "startstop"); });
    runqmx();  // no key at all
    EXPECT_EQ(pointcount, 10);
    datamatches(s);
    EXPECT_EQ(errorruntext, "");
}

TEST_F(AcqRun, BreakWhileWaitingForTheSynchronisation)
{
    simh::ctl(s, "set sync-delay off");
    mode(2);
    sequence(1, 0, {{10, 5}});
    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("Wait for synchronisation signal", {keyesc});
    run({});
    EXPECT_EQ(errorruntext, "Run broken");
    EXPECT_EQ(pointcount, 0);
    EXPECT_EQ(datanotsaved, 1);
    const auto tail = commandsfrom("DSP,,SYNC");
    auto brk = std::find(tail.begin(), tail.end(), "BRK");
    ASSERT_NE(brk, tail.end());
    EXPECT_EQ(*(brk + 1), "DSP,,BRK ");
    EXPECT_EQ(*(brk + 2), "DSP,,READ");
    EXPECT_EQ(std::count(tail.begin(), tail.end(), "DSP,,RUN "), 0);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), "DSP,,END "), 1);
}

TEST_F(AcqRun, OneAndTwoBreaksWhileRunning)
{
    mode(1);
    sequence(1, 0, {{400, 10}});  // four seconds
    struct row {
        std::vector<std::string> screens;  // a break when each is shown
        const char* text;
    } rows[] = {{{"Run in progress"}, "Run broken"},
                {{"Run in progress", "Run broken"}, "Calculation broken"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        // A long processing, so that the second break meets it.
        simh::ctl(s, "set calc-ms 3000");
        datanotsaved = 0;
        const size_t breaks = count("BRK");
        plat::keywhen("Ready to start", {keyenter});
        for (const auto& screen : r.screens)
            plat::keywhen(screen, {keyesc});
        run({});
        EXPECT_TRUE(plat::keyscriptdone());
        EXPECT_EQ(errorruntext, r.text);
        EXPECT_EQ(count("BRK"), breaks + r.screens.size());
        EXPECT_EQ(count("DSP,,BRK "), breaks + r.screens.size());
        EXPECT_LT(pointcount, 400);
        datamatches(s);
    }
}

TEST_F(AcqRun, OverrangeIsReportedAfterTheRun)
{
    mode(1);
    sequence(1, 0, {{10, 5}});
    // The instrument breaks the run on the first value (break on overrange YES).
    simh::ctl(s, "overrange A");
    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("Overrange occured", {keyenter});
    run({});
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(errorruntext, "Overrange occured");
    EXPECT_EQ(overrangeseen, 0);
    EXPECT_EQ(pointcount, 1);
    EXPECT_EQ(flaga[1], '!');
    EXPECT_EQ(chana[1][2], 0);
    datamatches(s);
    const auto tail = commandsfrom("RUN");
    // Cleared when seen, and once more after the message.
    EXPECT_GE(std::count(tail.begin(), tail.end(), "CVR,*"), 2);
}

TEST_F(AcqRun, StatusWord2MessagesDuringTheRun)
{
    struct row {
        const char* fault;
        const char* message;
    } rows[] = {
        {"overlap-timeout", "Overlap timeout : run stopped"},
        {"buffer-full", "Data buffer full  : run stopped"},
        {"encoder-error", "Encoder count error"},
        {"autotest-fail", "Autotest failed"},
    };
    mode(1);
    sequence(1, 0, {{150, 10}});
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fault);
        datanotsaved = 0;
        autotestfailed = 0;
        const std::string fault = r.fault;
        when("DSP,,RUN ", [this, fault] { simh::ctl(s, fault); });
        plat::keywhen("Ready to start", {keyenter});
        plat::keywhen(r.message, {keyenter});
        run({});
        EXPECT_TRUE(plat::keyscriptdone());
        EXPECT_EQ(errorruntext, r.message);
        datamatches(s);
        EXPECT_EQ(autotestfailed, std::string(r.fault) == "autotest-fail" ? 1 : 0);
        for (auto& t : helpers)
            t.join();
        helpers.clear();
    }
}

TEST_F(AcqRun, NotEnoughMemory)
{
    mode(1);
    sequence(1, 0, {{25, 10}});
    resizedata(50);
    pointcount = 50;
    memorybudget = 25 * 40;  // 26 points needed
    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("Not enough memory", {keyenter});
    run({});
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(lastindex, -1);
    EXPECT_EQ(pointcount, 0);
    EXPECT_EQ(datanotsaved, 1);
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
    // The instrument still ran and its data were read, then dropped.
    EXPECT_EQ(count("ENQ"), 1u);
}

TEST_F(AcqRun, NoDataRead)
{
    // External triggers that never come; the instrument's key ends the run.
    simh::ctl(s, "set ext-rate off");
    mode(6);
    resizedata(5);
    pointcount = 5;
    when("DSP,,RUN ", [this] { simh::ctl(s, "startstop"); });
    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("No data read", {'x'});
    run({});
    EXPECT_EQ(plat::keyget(), 'x');  // the result line was shown
    EXPECT_EQ(errorruntext, "Run broken");
    EXPECT_EQ(pointcount, 0);
    EXPECT_EQ(datanotsaved, 1);
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
}

TEST_F(AcqRun, BlockReadBackOverAnUnsteadyLine)
{
    // Data ready in the instrument, then read back directly.
    mode(1);
    sequence(1, 0, {{30, 1}});
    writeqmx("TRI," + std::string("+,0/30,1"));
    writeqmx("IMD,0");
    writeqmx("EOD,26");
    writeqmx("RUN");
    while (readstatus1() != 3) {
    }
    struct row {
        const char* fault;
        size_t requests;
        bool data;
    } rows[] = {
        {"fault silence on", 2, false},   // nothing: two requests of two seconds each
        {"fault fragment 800", 1, true},  // two pieces 0.8 s apart
        {"fault late 1500", 1, true},     // the whole block 1.5 s late
    };
    retrycount = 2;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.fault);
        const size_t before = count("ENQ");
        simh::ctl(s, r.fault);
        tmpcreate();
        {
            // The silent simulator's two seconds per request are skipped;
            // the late pieces come on its own clock, so real time for them.
            std::optional<testclock::on> skipped;
            if (!r.data)
                skipped.emplace();
            readdatablk();
        }
        tmpclose();
        simh::ctl(s, "fault clear");
        EXPECT_EQ(count("ENQ"), before + r.requests);
        std::ifstream in("QMXDESK.TMP", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (r.data) {
            ASSERT_NE(bytes.find('\x1a'), std::string::npos);
            EXPECT_EQ(std::count(bytes.begin(), bytes.begin() + static_cast<long>(bytes.find('\x1a')), '\n'),
                      60);
        } else {
            EXPECT_EQ(bytes, "");
        }
        clearbufrs();
    }
}

TEST_F(AcqRun, RefusedBeforeAnythingIsSent)
{
    struct row {
        const char* what;
        std::function<void()> prepare;
        const char* message;
        std::vector<int> keys;
    } rows[] = {
        {"link lost", [] { linkstate = 2; }, "Can not acces QMX7300", {keyenter}},
        {"unsaved data", [] { datanotsaved = 1; }, "Last data not saved : continue ?", {'n'}},
        // 25 x 10 ms against a period of 2 ms.
        {"too long",
         [] {
             trsmode = 2;
             fastrepetitive = 2;
             fastperiod = 2000;
         },
         "The sequence of trigger is too long",
         {keyenter}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        setdefaults();
        linkstate = 0;
        linktype = 1;
        r.prepare();
        const size_t before = allreceived().size();
        plat::keywhen(r.message, r.keys);
        run({});
        plat::keydiscard();
        EXPECT_EQ(allreceived().size(), before);
        EXPECT_EQ(header[1], "QMX7300");
    }
    // With a period of 300 ms the same sequence is accepted.
    setdefaults();
    linkstate = 0;
    linktype = 1;
    trsmode = 2;
    fastrepetitive = 2;
    fastperiod = 300000;
    ASSERT_EQ(comtrs(), 0);
    run({keyesc});
    EXPECT_EQ(count("DSP,,RDY "), 1u);

    // Rows behind a gap are never sent, so they do not lengthen the sequence;
    // nor do rows that only an edited settings file can give.
    for (auto& r : trigseq)
        r[1] = r[2] = 0;
    trigseq[0][1] = 1;
    trigseq[1][1] = 25;
    trigseq[1][2] = 10;
    trigseq[3][1] = 1000;
    trigseq[3][2] = 1000;
    trigseq[4][1] = INT32_MAX;
    trigseq[4][2] = INT32_MAX;
    run({keyesc});
    EXPECT_EQ(count("DSP,,RDY "), 2u);
    EXPECT_EQ(count("TRI,+,0/25,10"), 2u);
}

TEST_F(AcqRun, SequenceRejectedAndTemporaryFileRefused)
{
    mode(1);
    sequence(1, 0, {{10, 5}});
    simh::ctl(s, "reject-next 4 TRI");
    plat::keywhen("Trigger sequence not valid", {keyenter});
    run({});
    EXPECT_EQ(count("TRI,+,0/10,5"), 4u);
    EXPECT_EQ(count("IMD,0"), 0u);
    EXPECT_EQ(commandsfrom("TRI,+,0/10,5").back(), "DSP,, ");

    // Three refusals: the fourth sending is taken.
    simh::ctl(s, "reject-next 3 TRI");
    fs::create_directory("QMXDESK.TMP");
    header[6] = "Trigger : old";
    drift[1] = 1.5;
    plat::keywhen("Unable to open temporary file : run not possible", {keyenter});
    run({});
    EXPECT_EQ(count("IMD,0"), 1u);
    EXPECT_EQ(count("DSP,,RDY "), 0u);
    EXPECT_TRUE(fs::is_directory("QMXDESK.TMP"));
    // The run did not start: the data set in memory is as it was.
    EXPECT_EQ(header[6], "Trigger : old");
    EXPECT_EQ(drift[1], 1.5);
}

// A run against a scripted instrument, for what the simulator cannot time
// exactly: an overrange already latched in the status read right after RUN.
class AcqRunScripted : public ::testing::Test {
  protected:
    scratch::folder tmp{"acqrun", scratch::inside};
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        memorybudget = 1e9;
    }
    void TearDown() override
    {
        plat::keydiscard();
        closecom();
    }
};

TEST_F(AcqRunScripted, OverrangeRightAfterTheStartIsReported)
{
    auto started = std::make_shared<int>(0);  // 1 after RUN, 2 once its status was read
    fakeinst::instrument inst([started](const std::string& c, int) -> fakeinst::answer {
        if (c == "STB,4")
            return {{"01000100\r\n"}};
        if (c == "RGA,A" || c == "RGA,B")
            return {{"10\r\n"}};
        if (c == "STB,2")
            return {{"00000000\r\n"}};
        if (c == "RUN")
            *started = 1;
        if (c == "STB,1") {
            if (*started == 0)
                return {{"00000000\r\n"}};
            if (*started == 1) {
                *started = 2;
                return {{"00010000\r\n"}};
            }
            return {{"00001100\r\n"}};
        }
        if (c == "ENQ")
            return {{"12 A!\r\n7 B\r\n\x1a"}};
        return {};
    });
    comportpath[1] = inst.path();
    ASSERT_EQ(opencom(), 0);
    linkstate = 0;
    for (auto& r : trigseq)
        r[1] = r[2] = 0;
    trigseq[0][1] = 1;
    trigseq[1][1] = 1;
    trigseq[1][2] = 5;

    plat::keywhen("Ready to start", {keyenter});
    plat::keywhen("Overrange occured", {keyenter});
    runqmx();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(errorruntext, "Overrange occured");
    EXPECT_EQ(overrangeseen, 0);
    EXPECT_EQ(pointcount, 1);
    EXPECT_EQ(flaga[1], '!');
    const auto all = inst.commands();
    const auto run = std::find(all.begin(), all.end(), "RUN");
    ASSERT_NE(run, all.end());
    // Cleared at once, and again after the message.
    EXPECT_EQ(std::count(run, all.end(), "CVR,*"), 2);
    closecom();
}

}  // namespace
