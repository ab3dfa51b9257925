// The graph screen as a picture on the headless framebuffer: axes, grid,
// curve and texts at pixels and columns worked out from the geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "core/globals.h"
#include "graph/gfx.h"
#include "platform/graphics.h"
#include "tests/support/graphfixture.h"

namespace {

struct GraphPicture : ::testing::Test {
    void SetUp() override { graphtest::start(); }
};

TEST_F(GraphPicture, Look)
{
    graphtest::dataset(200, [](int i) { return 10.0 * i; }, [](int i) { return 50 * std::sin(i / 10.0); },
                       [](int i) { return 3.0 * i * i - 100; });
    showcross = "YES";
    ASSERT_TRUE(graphtest::opengraph(2));
    graphtest::snapshot("graph_look");
    EXPECT_EQ(gtextrow(1).substr(0, 14), "File: UNTITLED");
}

}  // namespace
