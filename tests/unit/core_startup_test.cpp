// Start-up on the headless front end: the settings file is read once, before
// the screen exists, and the start-up sequence works on what was read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/globals.h"
#include "core/startup.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

namespace fs = std::filesystem;

TEST(Startup, SettingsFileIsReadOnce)
{
    plat::frontstart(plat::fe_headless);
    plat::keydiscard();
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("qmxstart" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::current_path(dir);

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

    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
