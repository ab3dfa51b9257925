// Number texts: every form the program shows, sends or stores.
#include <gtest/gtest.h>

#include <cmath>

#include "ui/numtext.h"

// A non-negative number keeps a blank where the minus sign would stand, and the zero before the
// decimal point is dropped. Singles show at most seven significant digits: 1e6 still fits and
// stays plain, 1e7 needs eight and turns into " 1E+07", and 12345678 is rounded to "
// 1.234568E+07".
TEST(NumText, PlainSingle)
{
    const struct {
        float x;
        const char* text;
    } cases[] = {
        {0, " 0"},
        {10, " 10"},
        {1024, " 1024"},
        {.5f, " .5"},
        {12.5f, " 12.5"},
        {-1.3f, "-1.3"},
        {9600, " 9600"},
        {12345678, " 1.234568E+07"},
        {1e6f, " 1000000"},
        {1e7f, " 1E+07"},
        {.05f, " .05"},
        {-0.25f, "-.25"},
        {1.0f / 3, " .3333333"},
        {2.0f / 3, " .6666667"},
        {1e-9f, " 1E-09"},
        {123456.7f, " 123456.7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(numtext(c.x), c.text) << c.x;
}

// Doubles carry up to sixteen digits, so 123456789 stays plain where a single of that size would
// get an exponent.
TEST(NumText, PlainDoubleAndInteger)
{
    EXPECT_EQ(numtext(-1.3), "-1.3");
    EXPECT_EQ(numtext(1.0 / 3), " .3333333333333333");
    EXPECT_EQ(numtext(123456789.0), " 123456789");
    EXPECT_EQ(numtext(int32_t{-1}), "-1");
    EXPECT_EQ(numtext(int16_t{701}), " 701");
    // The lowest 32-bit value has no positive counterpart in its type, so negating it to get at
    // the digits would overflow.
    EXPECT_EQ(numtext(int32_t{INT32_MIN}), "-2147483648");
    // listnum adds a trailing blank to the sign position in front.
    EXPECT_EQ(listnum(int16_t{9600}), " 9600 ");
    EXPECT_EQ(listnum(-1), "-1 ");
}

// The same digits as numtext, but without the leading blank for a non-negative number.
TEST(NumText, CommandText)
{
    EXPECT_EQ(cmdnum(10.0f), "10");
    EXPECT_EQ(cmdnum(1024.0f), "1024");
    EXPECT_EQ(cmdnum(.5f), ".5");
    EXPECT_EQ(cmdnum(12.5f), "12.5");
    EXPECT_EQ(cmdnum(12345678.0f), "1.234568E+07");
    EXPECT_EQ(cmdnum(0.0f), "0");
}

// Rounding goes half to even (2.5 gives 2, 3.5 gives 4), and a result of zero loses its minus
// sign. A minus sign uses up a position, so -12 fits "###" but becomes "%-12" in "##"; the "%"
// marks a number wider than its field, which is then written in full. Characters such as the
// brackets are copied as they are.
TEST(NumText, Templates)
{
    const struct {
        const char* templ;
        double x;
        const char* text;
    } cases[] = {
        {"#####", 12, "   12"},
        {"##.##", 3.14159, " 3.14"},
        {"##.##", 0.5, " 0.50"},
        {"#.##", -0.5, "-.50"},
        {"###", 12345, "%12345"},
        {"###", -12, "-12"},
        {"##", -12, "%-12"},
        {"##########.#", 1234.56, "      1234.6"},
        {"##.##^^^^", 1234.5, " 1.23E+03"},
        {"##.##^^^^", -0.00125, "-1.25E-03"},
        {"##.########^^^^", 1.0, " 1.00000000E+00"},
        {" #########", 123.4, "       123"},
        {"[###]", 7, "[  7]"},
        {"###", 2.5, "  2"},
        {"###", 3.5, "  4"},
        {"###", -2.5, " -2"},
        {"###", -0.4, "  0"},
        {"###", -0.5, "  0"},
        {"###", 0, "  0"},
        {" #####)", 5200, "  5200)"},
        {"   ############", -12345678901.6, "   -12345678902"},
        {"####", 99999.5, "%100000"},
        {"####", -1e16, "%-10000000000000000"},
        {"#", 1e20, "%100000000000000000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(usingtext(c.templ, c.x), c.text) << c.templ << " " << c.x;
}

// putwhole against usingtext with as many "#" as its width: halves, signs,
// zeros of either sign, the widest values of the data file's fields (12
// positions, 10 for the abscissa) and the first ones too wide for them, and
// what usingtext writes by its other path (1e15 and beyond, no number).
TEST(NumText, WholeFieldAsTheTemplateWritesIt)
{
    // The neighbours differ by rounding: 999999999999.4 still fits 12 positions, while
    // 999999999999.5 rounds up to 1000000000000 and needs 13.
    const double values[] = {0,
                             -0.0,
                             0.4,
                             -0.4,
                             0.5,
                             -0.5,
                             1.5,
                             -1.5,
                             2.5,
                             7,
                             -7,
                             5200,
                             99999.5,
                             999999999999,
                             999999999999.4,
                             999999999999.5,
                             -99999999999,
                             -99999999999.4,
                             -99999999999.5,
                             9999999999,
                             9999999999.5,
                             -999999999,
                             -12345678901.6,
                             123456789012345,
                             999999999999999.4,
                             1e15,
                             -1e15,
                             1e20,
                             -1e300,
                             NAN,
                             INFINITY,
                             -INFINITY,
                             4503599627370495.5};
    for (const size_t width : {1, 2, 6, 10, 11, 12, 15, 32, 40})
        for (const double x : values) {
            // The text already there shows that putwhole appends and leaves the earlier fields of
            // a line alone.
            std::string out = "ab";
            putwhole(out, x, width);
            EXPECT_EQ(out, "ab" + usingtext(std::string(width, '#'), x)) << width << " " << x;
        }
    // Random values of every magnitude the fields hold, with fractions.
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        // A xorshift step never turns a nonzero seed into zero, so the fixed start gives the same
        // 20000 values on every run.
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        // The shift by 12 leaves 52 bits, so the cast can't go negative. Dividing by a power of
        // two up to 2^39 spreads the magnitudes and leaves exact binary fractions, halves among
        // them; the lowest bit picks the sign.
        const double x = static_cast<double>(static_cast<int64_t>(seed >> 12) % 2000000000000000) /
                         static_cast<double>(uint64_t{1} << (seed % 40)) * (seed & 1 ? 1 : -1);
        std::string out;
        putwhole(out, x, 15);
        ASSERT_EQ(out, usingtext("###############", x)) << x;
    }
}

// The longest number at the start counts and the rest is ignored: "1.5E" gives 1.5 because its
// exponent has no digits. D works as an exponent letter, a blank after the sign ends the number,
// and 1e400, too large for a double, gives 0.
TEST(NumText, TextToNumber)
{
    const struct {
        const char* text;
        double x;
    } cases[] = {
        {"  12.5abc", 12.5}, {"abc", 0}, {"", 0},         {"-3E2x", -300}, {"1.5E", 1.5},
        {" .5", .5},         {"+7", 7},  {"1,2", 1},      {"2D+03", 2000}, {"- 4", 0},
        {"1e400", 0},        {".", 0},   {"-.25 ", -.25},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(textnum(c.text), c.x) << c.text;
}

TEST(NumText, Roundings)
{
    EXPECT_EQ(roundint(14.5), 14);
    EXPECT_EQ(roundint(13.5), 14);
    EXPECT_EQ(roundint(-2.5), -2);
    EXPECT_EQ(roundint(2.6), 3);
    // Out of range, roundint stops at the limit.
    EXPECT_EQ(roundint(1e12), INT32_MAX);
    // Floor goes downwards, where cutting off the fraction would give -12.
    EXPECT_EQ(floorint(-12.5), -13);
    EXPECT_EQ(floorint(12.9), 12);
    int16_t v = 5;
    // A refused value leaves the target as it was, so a caller keeps its previous setting.
    EXPECT_FALSE(toint16(40000, v));
    EXPECT_EQ(v, 5);
    // The range is checked after rounding: -32768.4 lies below the limit but rounds to -32768.
    EXPECT_TRUE(toint16(-32768.4, v));
    EXPECT_EQ(v, -32768);
    EXPECT_FALSE(toint16(NAN, v));
}
