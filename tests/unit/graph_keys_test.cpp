// The graph's key reading: key letters in either case, ENTER, ESC and the
// arrows, keys outside the string passed over, dropped type-ahead and the
// acceleration of a held arrow.
#include <gtest/gtest.h>

#include <vector>

#include "core/globals.h"
#include "graph/keys.h"
#include "platform/keyboard.h"
#include "tests/support/graphfixture.h"
#include "ui/toolkit.h"

namespace {

struct GraphKeys : ::testing::Test {
    void SetUp() override { graphtest::start(); }
};

TEST_F(GraphKeys, KeyLettersInEitherCaseAndTheSpecialKeys)
{
    const char* const menu = "/\x87~XMZDrAGBC \xae\xaf\xc1\xc2";
    const struct {
        int key, result;
    } rows[] = {{'r', 8},  {'R', 8},      {'x', 4},       {'b', 11},   {keyenter, 2}, {keyesc, 3},
                {' ', 13}, {keyleft, 14}, {keyright, 15}, {keyup, 16}, {keydown, 17}, {'/', 1}};
    for (const auto& r : rows) {
        plat::keyscript({r.key});
        EXPECT_EQ(choiceinmenu(menu), r.result) << r.key;
    }
    // Keys outside the string are passed over.
    plat::keyscript({'q', keypgup, '7', 'm'});
    EXPECT_EQ(choiceinmenu(menu), 5);
    plat::keyscript({keypgdn});
    EXPECT_EQ(choiceinmenu("\x87~C \xae\xaf\xc1\xc2\xd0\xd2ZYP"), 10);
}

TEST_F(GraphKeys, KeysTypedAheadAreDropped)
{
    plat::keyahead({keyright, keyright, keyright, 'x'});
    plat::keyscript({'m'});
    EXPECT_EQ(choiceinmenu("XM\xaf"), 3);
    EXPECT_EQ(choiceinmenu("XM\xaf"), 2);
}

TEST_F(GraphKeys, HeldArrowSpeedsUpAndRestarts)
{
    repeatwindow = 0.3f;
    double t = 1000;
    std::vector<int> steps;
    for (int i = 0; i < 52; ++i) {
        keyrepeat(77, t);
        steps.push_back(arrowstep);
        t += 0.1;
    }
    EXPECT_EQ(steps[0], 1);
    EXPECT_EQ(steps[1], 3);
    EXPECT_EQ(steps[2], 5);
    EXPECT_EQ(steps[49], 99);
    EXPECT_EQ(steps[50], 100);
    EXPECT_EQ(steps[51], 100);
    keyrepeat(77, t + 0.31);  // a pause
    EXPECT_EQ(arrowstep, 1);
    keyrepeat(77, t + 0.4);
    EXPECT_EQ(arrowstep, 3);
    keyrepeat(75, t + 0.5);  // the other arrow
    EXPECT_EQ(arrowstep, 1);
}

}  // namespace
