// Number texts. The plain text follows the PC convention the operators know:
// " 12.5", "-.5", " 1024", " 1.234568E+07" (single precision, 7 digits) and up
// to 16 digits for doubles.
#include "ui/numtext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The significant digits (no trailing zeros) and decimal exponent of |x|
// rounded to `digits` significant digits: |x| = 0.d1d2... * 10^(exp + 1).
void splitdigits(double x, int digits, std::string& mant, int& exp)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(x));
    // buf: d.ddddde+XX
    mant.clear();
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
        if (*p != '.')
            mant += *p;
    exp = std::atoi(p + 1);
    while (mant.size() > 1 && mant.back() == '0')
        mant.pop_back();
}

std::string exponentform(const std::string& mant, int exp)
{
    std::string s(1, mant[0]);
    if (mant.size() > 1)
        s += "." + mant.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    return s + e;
}

std::string plain(double x, int digits)
{
    std::string sign = std::signbit(x) && x != 0 ? "-" : " ";
    if (x == 0 || !std::isfinite(x))
        return x == 0 ? " 0" : sign + (std::isnan(x) ? "NaN" : "Inf");
    std::string mant;
    int exp;
    splitdigits(x, digits, mant, exp);
    int len = static_cast<int>(mant.size());
    if (exp >= digits)
        return sign + exponentform(mant, exp);
    if (exp >= 0) {
        if (len <= exp + 1)
            return sign + mant + std::string(exp + 1 - len, '0');
        return sign + mant.substr(0, exp + 1) + "." + mant.substr(exp + 1);
    }
    // Below 1: ".05" while the leading zeros and the digits fit the precision.
    int zeros = -exp - 1;
    if (zeros + len <= digits)
        return sign + "." + std::string(zeros, '0') + mant;
    return sign + exponentform(mant, exp);
}

// The decimal digits of r, ending just before last: their first. Two digits
// a step, eight at a time in 32 bits where the divisions by 100 are cheap: a
// data file line holds six such numbers.
char* wholedigits(uint64_t r, char* last)
{
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char* p = last;
    while (r >= 100000000) {
        uint32_t low = static_cast<uint32_t>(r % 100000000);
        r /= 100000000;
        for (int i = 0; i < 4; ++i) {
            const uint32_t d = low % 100 * 2;
            low /= 100;
            *--p = pairs[d + 1];
            *--p = pairs[d];
        }
    }
    uint32_t v = static_cast<uint32_t>(r);
    while (v >= 100) {
        const uint32_t d = v % 100 * 2;
        v /= 100;
        *--p = pairs[d + 1];
        *--p = pairs[d];
    }
    if (v >= 10) {
        *--p = pairs[v * 2 + 1];
        *--p = pairs[v * 2];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    return p;
}

}  // namespace

std::string numtext(float x)
{
    return plain(static_cast<double>(x), 7);
}

std::string numtext(double x)
{
    return plain(x, 16);
}

std::string numtext(int32_t x)
{
    return (x < 0 ? "-" : " ") + std::to_string(x < 0 ? -static_cast<int64_t>(x) : x);
}

std::string usingtext(std::string_view templ, double x)
{
    // The field: digit positions, at most one point, then an optional ^^^^.
    const size_t n = templ.size();
    size_t start = 0;
    while (start < n && templ[start] != '#' &&
           !(templ[start] == '.' && start + 1 < n && templ[start + 1] == '#'))
        ++start;
    if (start >= n)
        return std::string(templ);
    size_t end = start;
    while (end < n && templ[end] == '#')
        ++end;
    const int intpos = static_cast<int>(end - start);
    int decimals = 0;
    bool point = false;
    if (end < n && templ[end] == '.') {
        point = true;
        const size_t first = ++end;
        while (end < n && templ[end] == '#')
            ++end;
        decimals = static_cast<int>(end - first);
    }
    bool expfield = templ.substr(end, 4) == "^^^^";
    const std::string_view before = templ.substr(0, start), after = templ.substr(end + (expfield ? 4 : 0));
    int width = static_cast<int>(end - start);
    bool negative = x < 0;
    double ax = std::fabs(x);
    char buf[512];

    if (!expfield && !point && ax < 1e15) {
        // Whole numbers, the common case of listings and data files: the
        // digits of the value rounded half to even, as "%.0f" rounds it.
        char* const last = buf + sizeof buf;
        char* p = wholedigits(static_cast<uint64_t>(std::nearbyint(ax)), last);
        if (negative && !(p == last - 1 && *p == '0'))
            *--p = '-';
        const size_t len = static_cast<size_t>(last - p);
        std::string out;
        out.reserve(before.size() + std::max(len + 1, static_cast<size_t>(width)) + after.size());
        out += before;
        if (len > static_cast<size_t>(width))
            out += '%';
        else
            out.append(static_cast<size_t>(width) - len, ' ');
        out.append(p, len);
        out += after;
        return out;
    }

    const std::string prefix(before), suffix(after);
    std::string body;

    if (expfield) {
        // One position stays for the sign; the rest hold the mantissa's
        // integer digits.
        int intdigits = intpos >= 2 ? intpos - 1 : intpos;
        int exp = 0;
        double mant = 0;
        if (ax != 0 && std::isfinite(ax)) {
            exp = static_cast<int>(std::floor(std::log10(ax))) - (intdigits - 1);
            mant = ax / std::pow(10.0, exp);
            std::snprintf(buf, sizeof buf, "%.*f", decimals, mant);
            if (std::atof(buf) >= std::pow(10.0, intdigits > 0 ? intdigits : 0) && intdigits > 0) {
                ++exp;
                mant = ax / std::pow(10.0, exp);
            }
        }
        if (intdigits == 0) {
            ++exp;  // mantissa below 1: ".12E+04"
            mant = ax == 0 ? 0 : ax / std::pow(10.0, exp);
        }
        std::snprintf(buf, sizeof buf, "%.*f", decimals, mant);
        std::string m = buf;
        if (intdigits == 0 && m.size() > 1 && m[0] == '0')
            m.erase(0, 1);
        if (!point && !m.empty() && m.back() == '.')
            m.pop_back();
        char e[16];
        std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
        body = (negative ? "-" : "") + m;
        if (static_cast<int>(body.size()) < width)
            body = std::string(width - body.size(), ' ') + body;
        else if (static_cast<int>(body.size()) > width)
            body = "%" + body;
        return prefix + body + e + suffix;
    }

    std::snprintf(buf, sizeof buf, "%.*f", decimals, ax);
    std::string digits = buf;
    if (!point && !digits.empty() && digits.back() == '.')
        digits.pop_back();
    // Without integer positions the leading zero goes: ".50".
    if (intpos == 0 && digits.size() > 1 && digits[0] == '0' && digits[1] == '.')
        digits.erase(0, 1);
    bool roundszero = std::strtod(digits.c_str(), nullptr) == 0;
    body = (negative && !roundszero ? "-" : "") + digits;
    if (static_cast<int>(body.size()) > width) {
        // "-0.50" in "#.##" drops its leading zero before overflowing.
        if (negative && digits.size() > 1 && digits[0] == '0' && digits[1] == '.' &&
            static_cast<int>(body.size()) - 1 <= width)
            body = "-" + digits.substr(1);
        else
            return prefix + "%" + body + suffix;
    }
    body = std::string(width - body.size(), ' ') + body;
    return prefix + body + suffix;
}

double textnum(std::string_view text)
{
    size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    std::string num;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        num += text[i++];
    bool digits = false;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        num += text[i++];
        digits = true;
    }
    if (i < n && text[i] == '.') {
        num += text[i++];
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            num += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0;
    // An exponent counts only when it has digits: "12E" is 12.
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < n && (text[j] == '+' || text[j] == '-'))
            e += text[j++];
        size_t k = j;
        while (k < n && text[k] >= '0' && text[k] <= '9')
            e += text[k++];
        if (k > j)
            num += e;
    }
    double v = std::strtod(num.c_str(), nullptr);
    if (!std::isfinite(v))
        return 0;
    return v;
}

int32_t roundint(double x)
{
    if (!std::isfinite(x))
        return 0;
    double r = std::nearbyint(x);  // the default rounding mode is to even
    if (r > 2147483647.0)
        return INT32_MAX;
    if (r < -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

int32_t floorint(double x)
{
    if (!std::isfinite(x))
        return 0;
    double r = std::floor(x);
    if (r > 2147483647.0)
        return INT32_MAX;
    if (r < -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

bool toint16(double x, int16_t& out)
{
    if (!std::isfinite(x))
        return false;
    double r = std::nearbyint(x);
    if (r < -32768.0 || r > 32767.0)
        return false;
    out = static_cast<int16_t>(r);
    return true;
}

void putwhole(std::string& out, double x, size_t width)
{
    const double ax = std::fabs(x);
    char buf[32];
    if (!(ax < 1e15) || width == 0 || width > sizeof buf) {
        out += usingtext(std::string(width, '#'), x);
        return;
    }
    // Blanks first, of the whole buffer (a fixed size is a few stores), the
    // digits over them: the field is then one append.
    std::memset(buf, ' ', sizeof buf);
    char* const last = buf + sizeof buf;
    const uint64_t r = static_cast<uint64_t>(std::nearbyint(ax));
    char* p = wholedigits(r, last);
    if (x < 0 && r != 0)
        *--p = '-';
    const size_t len = static_cast<size_t>(last - p);
    if (len > width) {
        out += '%';
        out.append(p, len);
        return;
    }
    out.append(last - width, width);
}
