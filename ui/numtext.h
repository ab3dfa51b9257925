// Number texts shared by everything that shows, prints, stores or sends a
// number: the plain text (" 12.5", "-3", " .5", " 1.234568E+07"), the command
// text (no leading blank), the templates ("###.##", "##.##^^^^"), text to
// number, and the two roundings of the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Plain number text: a blank or "-", then the digits. Single-precision values
// have at most 7 significant digits, doubles at most 16; integers no point.
std::string numtext(float x);
std::string numtext(double x);
std::string numtext(int32_t x);
inline std::string numtext(int16_t x)
{
    return numtext(static_cast<int32_t>(x));
}

// A number as listed on screen, on paper or in the settings file: the plain
// text followed by one blank.
template <class T> std::string listnum(T x)
{
    return numtext(x) + " ";
}

// Command number text: the plain text without its leading blank.
template <class T> std::string cmdnum(T x)
{
    std::string s = numtext(x);
    if (!s.empty() && s[0] == ' ')
        s.erase(0, 1);
    return s;
}

// A number through a template: "#" digit positions, "." the decimal point,
// "^^^^" an exponent field E+nn; other characters are copied. The value is
// rounded to the template's decimals and right-aligned; a value too wide is
// written in full after "%".
std::string usingtext(std::string_view templ, double x);

// x as usingtext writes it through `width` digit positions ("#####"),
// appended to out without a string of its own: rounded half to even to a
// whole number, right-aligned after blanks, "%" and every digit when it does
// not fit. The data lines of a file hold six such numbers.
void putwhole(std::string& out, double x, size_t width);

// Text to number: leading blanks skipped, the longest prefix that forms a
// number (sign, digits, point, exponent) is read; no number gives 0.
double textnum(std::string_view text);

// Nearest integer, halves to the even one (14.5 -> 14, 13.5 -> 14).
int32_t roundint(double x);

// Rounding down.
int32_t floorint(double x);

// A real from the settings or a dialog used as a 16-bit integer: the nearest
// integer, or false when it lies outside -32768..32767.
bool toint16(double x, int16_t& out);
