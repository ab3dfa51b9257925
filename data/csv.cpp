// The CSV export of the data set. The values are computed as the table view
// computes them (the drift of the channel subtracted across the abscissa
// difference) and written as the shortest text that reads back exactly.
#include "data/csv.h"

#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "core/globals.h"
#include "data/datafile.h"
#include "data/table.h"
#include "platform/cp437.h"

namespace {

// Gives an empty string for a start at or past the end, where a bare substr throws once the start
// is beyond it, so a header line shorter than the columns read from it yields blank text.
std::string mid(const std::string& s, size_t pos, size_t n)
{
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

// Cuts blanks only; tabs stay. The all-blank case returns early because substr would throw on
// npos.
std::string trimmed(const std::string& s)
{
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// A header text for the "#" lines: UTF-8, without the blanks at its ends.
std::string described(const std::string& s)
{
    return plat::cp437toutf8(trimmed(s));
}

// A run that would pass the end of the text is false, not an error, so acquiredtext can probe
// close to the end of the title.
bool digitsat(const std::string& s, size_t pos, size_t n)
{
    if (pos + n > s.size())
        return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

}  // namespace

// Tries each position for two digits, two digits and four digits joined by "-", then a time, and
// puts the year first: "RUN 03-14-2020 09:05:07" gives "2020-03-14 09:05:07". Only digits and
// separators are tested, not ranges. The first full match wins; with none the result is empty and
// csvtext leaves its "# acquired" line out.
std::string acquiredtext(const std::string& title)
{
    for (size_t p = 0; p + 10 <= title.size(); ++p) {
        if (!(digitsat(title, p, 2) && title[p + 2] == '-' && digitsat(title, p + 3, 2) &&
              title[p + 5] == '-' && digitsat(title, p + 6, 4)))
            continue;
        size_t t = p + 10;
        while (t < title.size() && title[t] == ' ')
            ++t;
        // The length test must stand before title[t + 2] and title[t + 5] are read. A date without
        // a time behind it does not end the search.
        if (!(digitsat(title, t, 2) && t + 8 <= title.size() && title[t + 2] == ':' &&
              digitsat(title, t + 3, 2) && title[t + 5] == ':' && digitsat(title, t + 6, 2)))
            continue;
        return title.substr(p + 6, 4) + "-" + title.substr(p, 2) + "-" + title.substr(p + 3, 2) + " " +
               title.substr(t, 8);
    }
    return "";
}

namespace {

}  // namespace

// The header's own name counts only for abscissakind 2, and there only as "position" or "trigger";
// other text becomes "position". For the other kinds it is replaced by "time".
void csvabscissa(std::string& name, std::string& unit)
{
    name = trimmed(mid(header[8], 9, 8));
    if (abscissakind == 2) {
        if (name != "position" && name != "trigger")
            name = "position";
        unit = "pls";
    } else {
        name = "time";
        unit = abscissaus == 1 ? "us" : "ms";
    }
}

namespace {

// "# channel A: gain 10, drift 1.5 [10-8 Vs/s]", or "off".
std::string channelline(int ch)
{
    const char* const letter = ch == 1 ? "A" : "B";
    if (!tablechannelon(ch))
        return std::string("# channel ") + letter + ": off\n";
    const std::string line = mid(header[ch == 1 ? 3 : 4], 0, 34);
    const size_t g = line.find("gain =");
    // Skips the six characters of "gain =", so "gain = 10" becomes "gain 10"; a line without them
    // is shown whole.
    const std::string gain =
        g == std::string::npos ? described(line) : "gain " + described(line.substr(g + 6));
    // Kept per 1000 abscissa units: per second for ms data, per ms for us data.
    const double rate = abscissakind == 2 ? drift[ch] : drift[ch] * (abscissaus == 1 ? 1000.0 : 1.0);
    return std::string("# channel ") + letter + ": " + gain + ", drift " + csvnumber(rate) +
           (abscissakind == 2 ? " [10-8 Vs/pls]" : " [10-8 Vs/s]") + "\n";
}

// One channel's three fields of point i: the value less the drift since the
// previous point, the cumulated value less the drift since point 0, the marker.
void channelfields(std::string& out, const std::vector<std::array<double, 3>>& chan,
                   const std::vector<char>& flag, int ch, size_t i)
{
    const double rate = drift[ch] / driftdivisor(abscissakind);
    // Point 0 has no predecessor: both distances are 0 there, and abscissa[i - 1] is not read.
    const double step = i > 0 ? abscissa[i] - abscissa[i - 1] : 0.0;
    const double since0 = i > 0 ? abscissa[i] - abscissa[0] : 0.0;
    // A point beyond the channel's stored data counts as 0, so its row still gets its three
    // fields.
    const double value = i < chan.size() ? chan[i][1] : 0.0, cumulated = i < chan.size() ? chan[i][2] : 0.0;
    out += ',';
    out += csvnumber(value - driftterm(rate, step));
    out += ',';
    out += csvnumber(cumulated - driftterm(rate, since0));
    out += ',';
    // The comma before the marker is already written, so an unmarked point leaves an empty field
    // and the column count stays the same.
    if (i < flag.size() && flag[i] == '!')
        out += '!';
}

}  // namespace

std::string csvnumber(double v)
{
    // Plain decimals where people read them so ("100000", not "1e+05"), the
    // exponent form only for the very small and the very large.
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back to the same double,
    // with "." in any locale, so no decimal comma can split a field. 0.0001 stays "0.0001", while
    // 0.00005 becomes "5e-05". NaN and infinity fail the range test and take the second form.
    const double a = std::fabs(v);
    const auto r = v == 0 || (a >= 1e-4 && a < 1e15)
                       ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                       : std::to_chars(buf, buf + sizeof buf, v);
    // to_chars writes no terminating zero; r.ptr marks the end.
    return std::string(buf, r.ptr);
}

// Quotes a text only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// 5" disc becomes "5"" disc".
std::string csvfield(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string q = "\"";
    for (const char c : text) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + '"';
}

bool csvname(const std::string& name)
{
    return name.size() >= 4 && ::strcasecmp(name.c_str() + name.size() - 4, ".CSV") == 0;
}

std::string csvtext(int32_t from, int32_t to)
{
    procname = "csvtext";
    const int32_t last = tablelast();
    // from is clamped first because it is the lower bound for to. With last = 9, a request for 12
    // to 3 becomes 9 to 9, a single row; a negative last gives row 0 alone.
    from = std::clamp(from, 0, std::max(last, 0));
    to = std::clamp(to, from, std::max(last, 0));
    // Read once, so that the column headings and the rows below agree on which channels are
    // present.
    const bool aon = tablechannelon(1), bon = tablechannelon(2);
    std::string name, unit;
    csvabscissa(name, unit);

    std::string out;
    out.reserve(static_cast<size_t>(to - from + 1) * 96 + 1024);
    out += "# title: " + described(header[1]) + "\n";
    if (const std::string when = acquiredtext(header[1]); !when.empty())
        out += "# acquired: " + when + "\n";
    out += channelline(1);
    out += channelline(2);
    out += "# values: val less the drift since the previous point, cum less the drift since point 0\n";
    out += "# trigger mode: " + described(header[5]) + "\n";
    std::string sequence = described(header[6]);
    // Drops a leading "Trigger :", nine characters, which would repeat the label written here.
    if (sequence.rfind("Trigger :", 0) == 0)
        sequence = trimmed(sequence.substr(9));
    out += "# trigger sequence: " + (sequence.empty() ? std::string("none") : sequence) + "\n";
    const std::string fast = described(header[7]);
    out += "# fast mode: " + (fast.empty() ? std::string("off") : fast) + "\n";
    out += "# abscissa: " + name + " [" + unit + "]\n";
    out += "# points: " + std::to_string(from) + " to " + std::to_string(to) + " of 0 to " +
           std::to_string(std::max(last, 0)) + "\n";

    out += "index," + csvfield(name + " [" + unit + "]");
    if (aon)
        out += ",val A [10-8 Vs],cum A [10-8 Vs],mark A";
    if (bon)
        out += ",val B [10-8 Vs],cum B [10-8 Vs],mark B";
    out += '\n';
    for (int32_t i = from; i <= to; ++i) {
        const size_t k = static_cast<size_t>(i);
        out += std::to_string(i);
        out += ',';
        out += csvnumber(k < abscissa.size() ? abscissa[k] : 0.0);
        if (aon)
            channelfields(out, chana, flaga, 1, k);
        if (bon)
            channelfields(out, chanb, flagb, 2, k);
        out += '\n';
    }
    return out;
}
