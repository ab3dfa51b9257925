// The headless keyboard: scripted keys in order, waits that end at once when
// nothing can come, starved endless waits, and real waits on a descriptor.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

struct Keyboard : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
    }
    void TearDown() override { plat::keydiscard(); }
};

TEST_F(Keyboard, ScriptedKeysComeInOrderEachWhenTheProgramWaits)
{
    plat::keyscript({1080, 13});
    plat::keytype("xY");
    EXPECT_FALSE(plat::keywaiting());  // typed "later": not there before a wait
    EXPECT_TRUE(plat::keywait(-1));
    EXPECT_EQ(plat::keyget(), 1080);
    EXPECT_EQ(plat::keyget(), plat::nokey);
    EXPECT_TRUE(plat::keywait(-1));
    EXPECT_EQ(plat::keyget(), 13);
    EXPECT_EQ(plat::waitkeyorfd(-1, -1), 1);
    EXPECT_EQ(plat::keyget(), 'x');
    EXPECT_EQ(plat::waitkeyorfd(-1, 0), 1);
    EXPECT_EQ(plat::keyget(), 'Y');
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_FALSE(plat::keywaiting());
}

TEST_F(Keyboard, EndlessWaitWithoutKeysIsStarved)
{
    EXPECT_THROW(plat::keywait(-1), plat::starved);
    EXPECT_THROW(plat::waitkeyorfd(-1, -1), plat::starved);
}

TEST_F(Keyboard, FiniteWaitWithoutKeysOrFdEndsAtOnce)
{
    EXPECT_FALSE(plat::keywait(60000));
    EXPECT_EQ(plat::waitkeyorfd(-1, 60000), 0);
}

TEST_F(Keyboard, WaitOnDescriptorPollsIt)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    EXPECT_EQ(plat::waitkeyorfd(p[0], 0), 0);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    EXPECT_EQ(plat::waitkeyorfd(p[0], -1), 2);
    plat::keyscript({27});
    EXPECT_EQ(plat::waitkeyorfd(p[0], -1), 1);  // a key wins over the descriptor
    close(p[0]);
    close(p[1]);
}

TEST_F(Keyboard, WaitOnQuietDescriptorLastsItsTimeout)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const double t0 = plat::monotime();
    EXPECT_EQ(plat::waitkeyorfd(p[0], 30), 0);
    EXPECT_GE(plat::monotime() - t0, 0.029);
    close(p[0]);
    close(p[1]);
}

}  // namespace
