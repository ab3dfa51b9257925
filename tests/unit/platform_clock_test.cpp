// The clock texts and the two clocks.
#include <gtest/gtest.h>

#include <regex>

#include "platform/clock.h"

TEST(clock, texts_have_their_fixed_forms)
{
    EXPECT_TRUE(std::regex_match(plat::datetext(), std::regex("(0[1-9]|1[0-2])-[0-3][0-9]-[0-9]{4}")));
    EXPECT_TRUE(std::regex_match(plat::timetext(), std::regex("[0-2][0-9]:[0-5][0-9]:[0-6][0-9]")));
}

TEST(clock, timer_is_seconds_since_midnight_and_monotime_never_goes_back)
{
    const double t = plat::timer();
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 86401.0);
    const double a = plat::monotime();
    const double b = plat::monotime();
    EXPECT_GE(b, a);
}
