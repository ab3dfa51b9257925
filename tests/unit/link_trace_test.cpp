// The link trace against the simulator: every command and reply of start-up
// and of the exchanges after it, time-stamped and appended, over the serial
// line and IEEE-488; and traces that cannot be written, which change nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"
#include "tests/support/sim.h"

namespace {

namespace fs = std::filesystem;

class Trace : public ::testing::Test {
  protected:
    simh::sim s;
    scratch::folder tmp{"trace"};
    const std::string dir = tmp.string();

    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
        s = simh::start();
        ASSERT_GT(s.pid, 0);
    }
    void TearDown() override
    {
        closecom();
        simh::stop(s);
        linktrace.clear();
    }
    static std::vector<std::string> lines(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> all;
        for (std::string l; std::getline(in, l);)
            all.push_back(l);
        return all;
    }
    // The trace's lines without their time stamps, each checked for one.
    static std::vector<std::string> exchanges(const std::string& path)
    {
        static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [<>] .*)");
        std::vector<std::string> out;
        for (const std::string& l : lines(path)) {
            if (!std::regex_match(l, stamp)) {
                ADD_FAILURE() << "no time stamp: " << l;
                continue;
            }
            out.push_back(l.substr(24));
        }
        return out;
    }
};

TEST_F(Trace, SerialExchangesAreAppended)
{
    const std::string path = dir + "/link trace.log";
    std::ofstream(path) << "2026-01-01 00:00:00.000 > earlier\n";
    linktrace = path;
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    std::string r;
    readqmx("STB,3", r);
    ASSERT_EQ(linkerror, 0);
    writeqmx("CHA,A");
    ASSERT_TRUE(simh::waitreceived(s, 5));

    const std::vector<std::string> got = exchanges(path);
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(got[0], "> earlier");
    // What was sent is what the simulator received, in order; each command
    // that asks is followed by its reply with the line end as it came.
    std::vector<std::string> sentcmds;
    for (const std::string& e : got)
        if (e[0] == '>' && e != "> earlier")
            sentcmds.push_back(e.substr(2));
    EXPECT_EQ(sentcmds, simh::received(s));
    const std::vector<std::string> tail(got.end() - 3, got.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"> STB,3", "< " + r + "\\r\\n", "> CHA,A"}));
    EXPECT_EQ(got[1], "> STB,1");
    EXPECT_TRUE(std::regex_match(got[2], std::regex(R"(< \d{8}\\r\\n)"))) << got[2];
}

TEST_F(Trace, GpibExchangesAreTraced)
{
    const std::string path = dir + "/gpib.log";
    linktrace = path;
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    std::string r;
    readqmx("STB,3", r);
    ASSERT_EQ(linkerror, 0);
    const std::vector<std::string> got = exchanges(path);
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got[0], "> STB,1");
    EXPECT_EQ(got[got.size() - 2], "> STB,3");
    EXPECT_EQ(got.back().substr(0, 2 + r.size() + 2), "< " + r + "\\r");
}

// A trace that cannot be opened or written leaves the link as it works
// without one, and nothing is written through a link or into a device.
TEST_F(Trace, UnwritableTraceChangesNothing)
{
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    const std::string victim = dir + "/victim";
    std::ofstream(victim) << "mine\n";
    ASSERT_EQ(symlink(victim.c_str(), (dir + "/link.log").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    fs::create_directory(dir + "/folder");
    for (const std::string& where : {dir + "/missing/trace.log", dir + "/folder", dir + "/link.log",
                                     dir + "/fifo", std::string("/dev/null")}) {
        SCOPED_TRACE(where);
        linktrace = where;
        std::string r;
        readqmx("STB,3", r);
        EXPECT_EQ(linkerror, 0);
        EXPECT_EQ(r.size(), 8u);
        EXPECT_EQ(linkstate, 0);
    }
    EXPECT_EQ(lines(victim), std::vector<std::string>{"mine"});
    EXPECT_FALSE(fs::exists(dir + "/missing"));

    // The file stops growing at a size limit (a full disk alike) part way
    // through a line; the exchanges go on.
    const std::string path = dir + "/limited.log";
    linktrace = path;
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {60, 60};
        setrlimit(RLIMIT_FSIZE, &lim);
        bool ok = true;
        for (int i = 0; i < 5; ++i) {
            std::string r;
            readqmx("STB,3", r);
            ok = ok && linkerror == 0 && r.size() == 8;
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(path), 60u);
}

}  // namespace
