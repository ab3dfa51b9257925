// Text helpers of the simulator: command fields, whole numbers, channel
// letters, %g numbers and the escapes used where bytes are shown as text.
#include "text.h"

#include <cstdio>

namespace qmxsim {

// Each pass cuts one field, and the pass that finds no further separator adds the rest and
// returns, so the result has one field more than s has separators: "A,,B" gives "A", "" and "B".
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (;;) {
        size_t at = s.find(sep, from);
        out.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return out;
        from = at + 1;
    }
}

bool wholenumber(const std::string& s, long long& out, bool allowsign)
{
    size_t i = 0;
    bool neg = false;
    if (allowsign && i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    // The sign is no longer counted here, leading zeros are. The limit of 12 digits also keeps v
    // far from overflow, and out stays untouched whenever the answer is false.
    if (i == s.size() || s.size() - i > 12)
        return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    out = neg ? -v : v;
    return true;
}

int channelindex(const std::string& s)
{
    if (s == "A")
        return 0;
    if (s == "B")
        return 1;
    return -1;
}

std::string fmtnum(double v)
{
    char b[64];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

std::string escapetext(const std::string& s)
{
    std::string out;
    // The unsigned type matters: as a negative char, a byte from 0x80 up would reach %02x
    // sign-extended and no longer give two digits.
    for (unsigned char c : s) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

}  // namespace qmxsim
