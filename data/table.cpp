// The table view: the header of the data set on rows 2-11, eleven points on
// rows 12-22, "< Print >" and "< Exit >" on row 24; the arrows, PgUp, PgDn,
// Home and End move through the points.
#include "data/table.h"

#include <algorithm>
#include <cmath>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "instrument/channel.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

constexpr int pagerows = 11;     // points shown at once, rows 12..22
constexpr size_t rowwidth = 78;  // columns 2..79, inside the frame

// Characters pos.. (0-based) of s, fewer or none where s is shorter.
std::string mid(const std::string& s, size_t pos, size_t n)
{
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

// Text cut or padded to exactly one row inside the frame, so a value too
// wide for its column can never reach the frame or the next row.
std::string fitrow(std::string s)
{
    s.resize(rowwidth, ' ');
    return s;
}

// The drift rate of channel ch per abscissa unit.
double driftrate(int ch)
{
    return drift[ch] / driftdivisor(abscissakind);
}

// A point's value, 0 where the arrays hold fewer points than pointcount.
double cellvalue(const std::vector<std::array<double, 3>>& chan, int32_t i, int col)
{
    return i >= 0 && static_cast<size_t>(i) < chan.size() ? chan[static_cast<size_t>(i)][col] : 0.0;
}

double xof(int32_t i)
{
    return i >= 0 && static_cast<size_t>(i) < abscissa.size() ? abscissa[static_cast<size_t>(i)] : 0.0;
}

char flagof(const std::vector<char>& flag, int32_t i)
{
    return i >= 0 && static_cast<size_t>(i) < flag.size() ? flag[static_cast<size_t>(i)] : ' ';
}

// One channel's two columns and its marker: `gap` blanks, the individual
// value, three blanks, the cumulated value.
std::string channeltext(const std::vector<std::array<double, 3>>& chan, const std::vector<char>& flag, int ch,
                        int32_t i, const char* gap)
{
    double step = 0, since0 = 0;
    if (i > 0) {
        step = xof(i) - xof(i - 1);
        since0 = xof(i) - xof(0);
    }
    const double rate = driftrate(ch);
    std::string t = gap;
    t += usingtext("############", cellvalue(chan, i, 1) - driftterm(rate, step));
    t += "   ";
    t += usingtext("############", cellvalue(chan, i, 2) - driftterm(rate, since0));
    t += flagof(flag, i);
    return t;
}

void drawbuttons(int focus)
{
    color(focus == 1 ? 7 : 8, focus == 1 ? 8 : 7);
    writeat(24, 6, "< Print >");
    color(15);
    writeat(24, 8, "P");
    color(focus == 2 ? 7 : 8, focus == 2 ? 8 : 7);
    writeat(24, 66, "< Exit >");
    color(15);
    writeat(24, 69, "x");
}

void drawpage(int32_t first, int32_t last, bool aon, bool bon)
{
    color(0, 7);
    for (int r = 0; r < pagerows; ++r) {
        const int32_t i = first + r;
        writeat(12 + r, 2, i > last ? std::string(rowwidth, ' ') : fitrow(datatext(i, aon, bon, false)));
    }
}

}  // namespace

bool tablechannelon(int ch)
{
    return header[ch == 1 ? 3 : 4].find("OFF") == std::string::npos;
}

void tableunit()
{
    std::string unit;
    if (abscissakind == 1)
        unit = abscissaus == 1 ? " us" : " ms";
    else if (abscissakind == 2)
        unit = "pls";
    else
        return;
    std::string& line = header[9];
    if (line.size() < 16)
        line.resize(16, ' ');
    line.replace(13, 3, unit);
}

std::string headertext(int n)
{
    const std::string& line = header[n];
    return line.size() < 79 ? line : line.substr(0, 76) + "..";
}

std::string headercols(int n, bool aon, bool bon, bool bblank)
{
    const std::string& line = header[n];
    std::string t = mid(line, 0, 17);
    if (aon)
        t += mid(line, 17, 30);
    if (bon)
        t += mid(line, 47, 30);
    else if (bblank)
        t += ' ';
    return t;
}

std::string datatext(int32_t i, bool aon, bool bon, bool bblank)
{
    std::string t = usingtext("#####", i) + ") " + usingtext("##########", xof(i));
    if (aon)
        t += channeltext(chana, flaga, 1, i, "   ");
    if (bon)
        t += channeltext(chanb, flagb, 2, i, "  ");
    else if (bblank)
        t += ' ';
    return t;
}

int32_t tablelast()
{
    const double held = abscissa.empty() ? 0.0 : static_cast<double>(abscissa.size() - 1);
    return static_cast<int32_t>(std::min<double>(std::floor(pointcount), held));
}

std::vector<std::string> printerargs(const std::string& line, bool& raw)
{
    std::vector<std::string> words;
    size_t p = 0;
    while (p < line.size()) {
        const size_t start = line.find_first_not_of(' ', p);
        if (start == std::string::npos)
            break;
        const size_t end = std::min(line.find(' ', start), line.size());
        words.push_back(line.substr(start, end - start));
        p = end;
    }
    raw = !words.empty() && words[0] == "RAW";
    if (raw)
        words.erase(words.begin());
    return words;
}

void showdata()
{
    procname = "showdata";
    if (pointcount <= 0) {
        errormessage("No data", 0);
        restorescreen(1);
        return;
    }
    const int32_t last = tablelast();

    // The header as shown: lines 3 and 4 cut to 34 characters (so a second
    // visit does not grow them) with the drift of a channel that is on.
    bool aon = false, bon = false;
    guard([&] {
        header[3] = mid(header[3], 0, 34);
        header[4] = mid(header[4], 0, 34);
        aon = tablechannelon(1);
        bon = tablechannelon(2);
        if (aon)
            header[3] += textcha(3);
        if (bon)
            header[4] += textcha(4);
        tableunit();
    });

    savescreen(1);
    drawcadre(1, 25, 1, 80, 0, 7, 2);
    int focus = 2;
    drawbuttons(focus);
    color(8, 7);
    writeat(24, 24, "..               to scroll data ..");
    color(15, 7);
    writeat(24, 27, "\x18 \x19 pgup pgdn ");
    color(0, 7);
    for (int n = 1; n <= 7; ++n)
        writeat(n + 1, 2, headertext(n));
    for (int n = 8; n <= 10; ++n)
        writeat(n + 1, 2, headercols(n, aon, bon, false));

    int32_t first = 0;
    for (;;) {
        drawpage(first, last, aon, bon);
        bool leave = false;
        for (bool handled = false; !handled;) {
            handled = true;
            helptopic = "showdata";
            const int k = readkeycode();
            switch (k) {
            case keyup:
                if (first > 0)
                    --first;
                break;
            case keydown:
                if (first < last)
                    ++first;
                break;
            case keypgup: first = std::max(0, first - 10); break;
            case keypgdn: first = std::min(last, first + 10); break;
            case keyhome: first = 0; break;
            case keyend:
                first = std::max(0, last - (pagerows - 1));
                break;  // the last point on the bottom row
            case 'P':
            case 'p':
                guard([] { printdata(0); });
                color(0, 7);
                break;
            case keyenter:
                if (focus == 1) {
                    guard([] { printdata(0); });
                    color(0, 7);
                } else {
                    leave = true;
                }
                break;
            case keytab:
            case keyshifttab:
                focus = focus == 1 ? 2 : 1;
                drawbuttons(focus);
                color(0, 7);
                break;
            case 'X':
            case 'x':
            case keyesc: leave = true; break;
            default: handled = false; break;
            }
        }
        if (leave)
            break;
    }
    restorescreen(1);
}
