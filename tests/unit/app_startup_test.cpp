// Start-up on the headless front end: the settings file is read once, before
// the screen exists, and the start-up sequence works on what was read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/mainscreen.h"
#include "app/startup.h"
#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "tests/support/sim.h"

namespace {

namespace fs = std::filesystem;

TEST(Startup, SettingsFileIsReadOnce)
{
    plat::frontstart(plat::fe_headless);
    plat::keydiscard();
    const scratch::folder tmp("start", scratch::inside);

    // No link (type 4), so that start-up runs without an instrument.
    std::ofstream("QMXDESK.INI", std::ios::binary) << "COMMODE  4 \r\nBREAK NO \r\n";
    loadsettings();
    EXPECT_EQ(breakonoverrange, "NO ");

    // Changed on disk after the read: the run goes on with what it read.
    std::ofstream("QMXDESK.INI", std::ios::binary) << "COMMODE  4 \r\nBREAK YES\r\nFRONTEND WINDOW\r\n";
    plat::keyscript({' '});
    startup();
    EXPECT_EQ(breakonoverrange, "NO ");
    EXPECT_EQ(frontendname, "AUTO");
    EXPECT_EQ(linkstate, 2);
}

// The end by a signal writes the settings as Exit does and says on standard
// error what it could not ask; an unreadable settings file stays as it was.
TEST(Startup, SignalExitWritesTheSettingsAndSaysWhatWasLost)
{
    plat::frontstart(plat::fe_headless);
    setdefaults();
    const scratch::folder tmp("start", scratch::inside);

    linktype = 4;
    datanotsaved = 1;
    testing::internal::CaptureStderr();
    signalexit(SIGTERM);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("qmxdesk: ended by SIGTERM: settings written to QMXDESK.INI\n"), std::string::npos)
        << said;
    EXPECT_NE(said.find("last data not saved"), std::string::npos) << said;
    std::ifstream in("QMXDESK.INI", std::ios::binary);
    std::string first;
    std::getline(in, first);
    std::getline(in, first);
    EXPECT_EQ(first, "COMMODE  4 \r");

    // Nothing unsaved, and a settings file that could not be read at start.
    fs::remove("QMXDESK.INI");
    fs::create_directory("QMXDESK.INI");
    loadsettings();
    datanotsaved = 0;
    testing::internal::CaptureStderr();
    signalexit(SIGHUP);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "qmxdesk: ended by SIGHUP: settings could not be written to QMXDESK.INI\n");
    EXPECT_TRUE(fs::is_directory("QMXDESK.INI"));
}

// An instrument whose autotest failed: start-up leaves the report to the
// main screen, whose first drawing shows it once; the channels are not set up.
TEST(Startup, FailedAutotestIsReportedOnce)
{
    plat::frontstart(plat::fe_headless);
    plat::keydiscard();
    setdefaults();
    const scratch::folder tmp("start", scratch::inside);
    simh::sim s = simh::start();
    ASSERT_GT(s.pid, 0);
    ASSERT_EQ(simh::ctl(s, "autotest-fail").rfind("OK", 0), 0u);
    comportpath[1] = s.link;

    plat::keyscript({' '});  // the prompt over the logo
    plat::keywhen("Autotest failed", {' '});
    bool ended = false;
    try {
        startup();
        drawmain(1);
        ended = true;
    } catch (const plat::starved&) {
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(plat::keyscriptdone());
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(plat::vidtext(r).find("Autotest failed"), std::string::npos) << "shown again on row " << r;
    EXPECT_EQ(autotestfailed, 0);
    const auto got = simh::received(s);
    EXPECT_EQ(std::count(got.begin(), got.end(), "CHA,*"), 0);
    closecom();
    simh::stop(s);
}

}  // namespace
