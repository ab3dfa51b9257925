// The graph's menu bar: its entries, the average offered with the markers,
// Cancel back to browsing, and the graph opened again after leaving it.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "graph/plotverbs.h"
#include "tests/support/graphfixture.h"
#include "ui/toolkit.h"

namespace {

struct GraphMenu : ::testing::Test {
    void SetUp() override
    {
        graphtest::start();
        graphtest::dataset(
            10, [](int i) { return 10.0 * i; }, [](int) { return 1.0; }, [](int i) { return 1.0 * i; });
    }
};

TEST_F(GraphMenu, MenuBarAndReopening)
{
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter}));
    EXPECT_EQ(gtextrow(1).substr(0, 48), "EXit  Marker  Zoom  Drift  Cross  Grid  B-W/Col ");
    EXPECT_EQ(gtextrow(1).substr(73, 6), "Cancel");
    // With the markers on the menu offers the average too.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm'}));
    EXPECT_EQ(gtextrow(1).substr(49, 7), "Average");
    EXPECT_EQ(gtextrow(30).substr(32, 47), "Arrows to move, SPACE-BAR to toogle the Markers");
    // Cancel closes the menu and brings the prompt and the first line back.
    ASSERT_TRUE(graphtest::opengraph(2, {keyenter, 'm', 'c'}));
    EXPECT_EQ(gtextrow(1).substr(0, 14), "File: UNTITLED");
    EXPECT_EQ(gtextrow(30).substr(57, 22), "Press \x1b\xd9 for the Menu.");

    // Leaving and opening again: the whole data, menu closed, markers off.
    EXPECT_FALSE(graphtest::opengraph(2, {keyenter, 'm', 'x'}));
    EXPECT_EQ(markerson, 0);
    ASSERT_TRUE(graphtest::opengraph(2));
    EXPECT_EQ(firstpt, 0);
    EXPECT_EQ(lastpt, 10);
    EXPECT_EQ(markerson, 0);
    EXPECT_EQ(gtextrow(29), std::string(80, ' '));
}

}  // namespace
