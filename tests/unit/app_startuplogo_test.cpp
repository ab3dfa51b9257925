// The logo in the start-up sequence: without a key it is drawn whole and
// "Press any key to continue..." waits on its row 25; a key while it is drawn
// ends it and the start-up goes on without the prompt.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/startup.h"
#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;

struct Startuplogo : ::testing::Test {
    scratch::folder tmp{"logo", scratch::inside};
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        std::ofstream("QMXDESK.INI", std::ios::binary) << "COMMODE  4 \r\n";  // no link
        loadsettings();
    }
    void TearDown() override { plat::grscreen(plat::grtextmode); }
};

TEST_F(Startuplogo, ThePromptWaitsOverTheWholeLogo)
{
    // The four stage checks find no key; the key comes only once the prompt
    // stands on the picture's text rows.
    plat::keyscript({plat::nokey, plat::nokey, plat::nokey, plat::nokey});
    plat::keywhen("Press any key to continue...", {'x'});
    startup();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(logoskipped, 0);
}

TEST_F(Startuplogo, AKeyDuringTheLogoSkipsThePrompt)
{
    plat::keyscript({plat::nokey, ' '});
    startup();  // would starve at a prompt nobody answers
    EXPECT_EQ(logoskipped, -1);
    EXPECT_TRUE(plat::keyscriptdone());
}

}  // namespace
