// Small pieces of text handling the simulator's rooms share: splitting a
// command's fields, whole numbers as the firmware reads them, channel letters,
// numbers for the front panel and the escapes of trace and state lines.
#pragma once

#include <string>
#include <vector>

namespace qmxsim {

// The fields of s between the separators; "" gives one empty field.
std::vector<std::string> split(const std::string& s, char sep);

// A whole decimal number of at most 12 digits, with a sign only when allowed,
// and nothing else in the text.
bool wholenumber(const std::string& s, long long& out, bool allowsign = false);

// "A" 0, "B" 1, anything else -1.
int channelindex(const std::string& s);

// A number as printf's %g writes it ("10", "0.5").
std::string fmtnum(double v);

// CR, LF, backslash and other control or non-ASCII bytes as \r, \n, \\, \xNN.
std::string escapetext(const std::string& s);

}  // namespace qmxsim
