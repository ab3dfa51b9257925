// Decoding of the temporary file into the data set: one value of one channel
// per line ("  123.5 A", "   -3 B!"), the channel letter after one character
// that follows the value, "!" marking an out-of-range value. Character 26
// ends the data, as it ends a block transfer.
#include "acquisition/decode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "acquisition/memory.h"
#include "acquisition/tempfile.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

// ---- reading the file line by line ----
// Of each line (ended by CR LF, a lone CR or a lone LF) the decoding needs the
// first "A" (the value of a channel-A line lies before it, that of a
// channel-B line before the first "B", which then comes earlier) and whether
// a "!" stands anywhere in it.

static std::string_view linetext;  // the line, without its end
// 0-based positions of the first "A" and of the first "B", -1 none; the "B"
// is looked for only in a line without "A".
static long linea = -1, lineb = -1;
static bool linemark = false;  // "!" somewhere in the line

// The next line into linetext, linea, lineb and linemark; false when there
// is none left.
static bool nextline()
{
    if (!tmpreadline(linetext))
        return false;
    // memchr looks at many bytes a step: the letter stands near the end of
    // a line, after the blanks and digits of its value.
    const char* const b = linetext.data();
    const size_t length = linetext.size();
    const void* const a = std::memchr(b, 'A', length);
    linea = a ? static_cast<const char*>(a) - b : -1;
    // Only a line without "A" needs its "B".
    const void* const bb = a ? nullptr : std::memchr(b, 'B', length);
    lineb = bb ? static_cast<const char*>(bb) - b : -1;
    linemark = std::memchr(b, '!', length) != nullptr;
    return true;
}

// ---- decoding ----

// The number at the start of a value text, as textnum reads it. The
// instrument's own form, blanks, an optional "-", up to 15 digits with or
// without a decimal point and no exponent, is read here directly: the digits
// as an integer divided by the power of ten of the decimals, both exact in a
// double, is the correctly rounded value that strtod gives too. Anything else
// goes to textnum.
static double valuetext(std::string_view text)
{
    static const double tens[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < n && text[i] == '-') {
        negative = true;
        ++i;
    }
    int64_t mantissa = 0;
    int digits = 0, decimals = 0;
    bool any = false, point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            if (mantissa != 0 || c != '0')
                ++digits;
            mantissa = mantissa * 10 + (c - '0');
            if (point)
                ++decimals;
            if (digits > 15 || decimals > 22)
                return textnum(text);
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd' || text[i] == '+'))
        return textnum(text);
    if (!any)
        return 0;
    const double v = static_cast<double>(mantissa) / tens[decimals];
    return negative ? -v : v;
}

// Stores one value of a channel at row count + 1 unless that row lies beyond
// `limit`; count then stays where it is. With grow set (modes 6 and 7, where
// the number of rows is known only at the end) the arrays grow to the row,
// within `limit`.
static void storevalue(std::vector<std::array<double, 3>>& chan, std::vector<char>& flag, int32_t& count,
                       int32_t limit, long letter, bool grow)
{
    if (grow && count < limit && static_cast<size_t>(count) + 1 >= chan.size()) {
        // Room doubles, but never past the rows the budget allows.
        const size_t rows =
            std::min<size_t>(std::max<size_t>(chan.size() * 2, 1024), static_cast<size_t>(limit) + 1);
        chan.resize(rows, {0.0, 0.0, 0.0});
        flag.resize(rows, ' ');
    }
    const int32_t lim = std::min<int64_t>(
        {limit, static_cast<int64_t>(chan.size()) - 1, static_cast<int64_t>(flag.size()) - 1});
    if (count >= lim)
        return;
    ++count;
    // The value is the text before the character that precedes the letter;
    // a letter in the first column has none and leaves the value 0.
    double value = 0;
    if (letter >= 1) {
        const size_t take = std::min(static_cast<size_t>(letter - 1), linetext.size());
        value = valuetext(linetext.substr(0, take));
    }
    chan[count][1] = value;
    if (linemark) {
        flag[count] = '!';
        chan[count][2] = 0;
    } else {
        flag[count] = ' ';
        chan[count][2] = chan[count - 1][2] + value;
    }
}

static void resizechannel(std::vector<std::array<double, 3>>& chan, std::vector<char>& flag, int32_t n)
{
    chan.assign(static_cast<size_t>(n) + 1, {0.0, 0.0, 0.0});
    flag.assign(static_cast<size_t>(n) + 1, ' ');
}

// Rows 0..n of a channel, what lies beyond dropped, new rows 0 and " ".
static void cutchannel(std::vector<std::array<double, 3>>& chan, std::vector<char>& flag, int32_t n)
{
    chan.resize(static_cast<size_t>(n) + 1, {0.0, 0.0, 0.0});
    chan.shrink_to_fit();
    flag.resize(static_cast<size_t>(n) + 1, ' ');
    flag.shrink_to_fit();
}

void decodedata()
{
    procname = "decodedata";
    bool opened = false;  // the temporary file is open for reading
    int32_t n = 0;
    int32_t counta = 0, countb = 0;
    const bool external = trsmode < 1 || trsmode > 5;
    // External triggers: a point per line, or per two lines with both
    // channels, as many as the memory budget holds.
    int32_t budget = 0;

    if (!external) {
        if (lastindex < 0) {
            guard([] { tmpremove(); });
            pointcount = 0;
            return;
        }
        n = std::min<int32_t>(roundint(static_cast<double>(lastindex) + 1), maxpoints);
    } else {
        const double rows = std::floor(memoryfree() / pointbytes());
        budget = static_cast<int32_t>(std::min<double>(rows - 1, INT32_MAX - 1));
    }
    guard([&] {
        tmpopenread();
        opened = true;
    });
    guard([&] {
        if (chanmode == 1 || chanmode == 3)
            resizechannel(chana, flaga, external ? 0 : n);
        if (chanmode == 2 || chanmode == 3)
            resizechannel(chanb, flagb, external ? 0 : n);
    });
    // A channel that is not acquired keeps arrays of their own size; row 0
    // is the zero baseline of both.
    if (chana.empty())
        chana.assign(1, {0.0, 0.0, 0.0});
    if (chanb.empty())
        chanb.assign(1, {0.0, 0.0, 0.0});
    if (flaga.empty())
        flaga.assign(1, ' ');
    if (flagb.empty())
        flagb.assign(1, ' ');
    chana[0][1] = chana[0][2] = 0;
    chanb[0][1] = chanb[0][2] = 0;
    flaga[0] = ' ';
    flagb[0] = ' ';

    // One pass over the file. In modes 6 and 7 every line counts for the
    // number of points, and the values are kept as they come; the rows are
    // cut to that number at the end.
    int64_t lines = 0;
    bool toomany = false;
    const int32_t limit = external ? budget : n;
    guard([&] {
        if (!opened)
            return;
        while (nextline()) {
            ++lines;
            if (external && (chanmode == 3 ? (lines + 1) / 2 : lines) > budget) {
                toomany = true;
                break;
            }
            if (linea >= 0)
                storevalue(chana, flaga, counta, limit, linea, external && (chanmode == 1 || chanmode == 3));
            else if (lineb >= 0)
                storevalue(chanb, flagb, countb, limit, lineb, external && (chanmode == 2 || chanmode == 3));
        }
    });
    if (external) {
        double rows = static_cast<double>(lines);
        if (chanmode == 3)
            rows /= 2;
        n = roundint(rows);
        if (toomany || n > budget) {
            // More points than the memory for data holds: none are kept.
            errormessage("Not enough memory", 0);
            lastindex = -1;
            n = 0;
            counta = countb = 0;
        } else {
            lastindex = static_cast<float>(n);
        }
        guard([&] {
            abscissa.assign(static_cast<size_t>(n) + 1, 0.0);
            abscissa.shrink_to_fit();
            for (int32_t i = 0; i <= n; ++i)
                abscissa[static_cast<size_t>(i)] = i;
            if (chanmode == 1 || chanmode == 3)
                cutchannel(chana, flaga, n);
            if (chanmode == 2 || chanmode == 3)
                cutchannel(chanb, flagb, n);
        });
        counta = std::min(counta, n);
        countb = std::min(countb, n);
    }
    pointcount = static_cast<float>(std::max(counta, countb));
    ++dataversion;
    tmpendread();
    guard([] { tmpremove(); });
}
