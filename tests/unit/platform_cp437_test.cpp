// Code page 437 and UTF-8: the table maps every code to a distinct character
// and back, the frame characters are the box-drawing ones.
#include <gtest/gtest.h>

#include <set>

#include "platform/cp437.h"

TEST(Cp437, EveryCodeRoundTripsThroughUtf8)
{
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) {
        const char32_t u = plat::cp437unicode(static_cast<uint8_t>(c));
        EXPECT_TRUE(seen.insert(u).second) << "code " << c << " shares its character";
        EXPECT_EQ(plat::cp437fromunicode(u), c) << c;
        const std::string one(1, static_cast<char>(c));
        EXPECT_EQ(plat::utf8tocp437(plat::cp437toutf8(one)), one) << c;
    }
    EXPECT_EQ(plat::cp437unicode(0), U' ');  // code 0 shows as a blank
}

TEST(Cp437, KnownCharacters)
{
    EXPECT_EQ(plat::cp437toutf8("\xC9\xCD\xBB\xBA\xC8\xBC\xCC\xB9"), "╔═╗║╚╝╠╣");
    EXPECT_EQ(plat::cp437toutf8("\xE6s \xF8"
                                "C \xF1"
                                "1"),
              "µs °C ±1");
    EXPECT_EQ(plat::cp437toutf8("\x01\x1B\x7F"), "☺←⌂");
    EXPECT_EQ(plat::cp437toutf8("plain"), "plain");
}

TEST(Cp437, CharactersOutsideAndMalformedBytesBecomeQuestionMarks)
{
    EXPECT_EQ(plat::utf8tocp437("a€b"), "a?b");
    EXPECT_EQ(plat::utf8tocp437("\xff"), "?");
    EXPECT_EQ(plat::utf8tocp437("\xc3"), "?");            // cut short
    EXPECT_EQ(plat::utf8tocp437("\xe0\x80\xaf"), "???");  // overlong
    EXPECT_EQ(plat::cp437fromunicode(U'\u20AC'), -1);
}
