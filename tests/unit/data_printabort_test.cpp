// The program ended by SIGTERM or SIGHUP while a listing is being printed:
// a print command that reads slowly (as lp does on a loaded machine) and
// signals the program itself once it has started. Its process group must be
// gone before the program's end closes the pipe, so that it never reads an
// end of input and prints the cut listing, and standard error says so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/startup.h"
#include "core/globals.h"
#include "data/table.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/frontend_impl.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "tests/support/scratch.h"

namespace {

const char* const cutnote = "qmxdesk: the listing being printed was cut: its print job was ended\n";

// What the terminal front end's handler does: the wait verbs end the program.
void onend(int sig)
{
    if (plat::detail::endsignal == 0)
        plat::detail::endsignal = sig;
}

// Points 0..n, 10 ms apart, a listing of about 70 bytes a point.
void makedata(int32_t n)
{
    resizedata(n);
    pointcount = static_cast<float>(n);
    for (int32_t i = 1; i <= n; ++i) {
        abscissa[i] = 10.0 * i;
        chana[i] = {0, 100.0 + i, chana[i - 1][2] + 100.0 + i};
        chanb[i] = {0, -1.0 * i, chanb[i - 1][2] - i};
    }
    header[1] = "QMX7300 :   12-24-2026   01:00:00";
    header[3] = "Channel A : gain = 1               ";
    header[4] = "Channel B : gain = 10              ";
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct PrintAbort : ::testing::Test {
    scratch::folder tmp{"prabort"};
    const std::string dir = tmp.string();
    struct sigaction oldterm {
    }, oldhup{};
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        inifilename = dir + "/QMXDESK.INI";
        struct sigaction sa {};
        sa.sa_handler = onend;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGTERM, &sa, &oldterm);
        sigaction(SIGHUP, &sa, &oldhup);
    }
    void TearDown() override
    {
        sigaction(SIGTERM, &oldterm, nullptr);
        sigaction(SIGHUP, &oldhup, nullptr);
        plat::detail::endsignal = 0;
        plat::keydiscard();
        plat::frontstart(plat::fe_headless);
    }
    // signalexit(sig) with its standard error caught.
    std::string endby(int sig)
    {
        std::fflush(stderr);
        const int saved = dup(2);
        const std::string path = dir + "/stderr";
        std::FILE* f = std::fopen(path.c_str(), "w");
        dup2(fileno(f), 2);
        signalexit(sig);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        std::fclose(f);
        return slurp(path);
    }
};

TEST_F(PrintAbort, TheCommandEndsWithTheProgramBeforeItCanReadTheEnd)
{
    // It writes its pid and process group, signals the program, then reads
    // a line every 10 ms; "eof" would mean it took a cut listing as whole.
    const std::string slow = dir + "/slowlp.sh";
    std::ofstream(slow) << "#!/bin/sh\n"
                        << "echo $$ $(cut -d' ' -f5 /proc/$$/stat) > \"$1/pid\"\n"
                        << "kill -$2 $PPID\n"
                        << "while IFS= read -r line; do sleep 0.01; done\n"
                        << "echo eof > \"$1/eof\"\n";
    chmod(slow.c_str(), 0755);
    printerwait = 60000;
    for (const char* name : {"TERM", "HUP"}) {
        SCOPED_TRACE(name);
        const int sig = std::string(name) == "TERM" ? SIGTERM : SIGHUP;
        plat::detail::endsignal = 0;
        std::remove((dir + "/pid").c_str());
        makedata(5200);  // some 360 KB: more than a pipe holds
        printercmd = slow + " " + dir + " " + name;
        int got = 0;
        try {
            printdata(1);
        } catch (const plat::ended& e) {
            got = e.signal;
        }
        ASSERT_EQ(got, sig) << "the listing was not ended by the signal";
        pid_t pid = 0, group = 0;
        std::istringstream(slurp(dir + "/pid")) >> pid >> group;
        ASSERT_GT(pid, 0);
        EXPECT_EQ(group, pid) << "not a process group of its own";
        EXPECT_EQ(kill(-group, 0), 0) << "the command was gone before the end";

        const std::string said = endby(sig);
        EXPECT_NE(said.find(cutnote), std::string::npos) << said;
        // The group's last members (its sleep) are reaped by init in its time.
        const double deadline = plat::monotime() + 10;
        while (kill(-group, 0) == 0 && plat::monotime() < deadline)
            usleep(10000);
        EXPECT_EQ(kill(-group, 0), -1) << "the print command outlived the program";
        EXPECT_EQ(errno, ESRCH);
        EXPECT_FALSE(std::ifstream(dir + "/eof").good()) << "the command read the end of a cut listing";
    }
}

TEST_F(PrintAbort, AListingPrintedWholeIsNotReportedCut)
{
    makedata(3);
    printercmd = "cat";
    plat::keywhen(" Data Printed ", {'x'});
    printdata(1);
    EXPECT_EQ(linkerror, 0);
    EXPECT_FALSE(plat::prabort());
    EXPECT_EQ(endby(SIGTERM).find(cutnote), std::string::npos);
}

}  // namespace
