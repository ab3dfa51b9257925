// The fast trigger mode: repetitions of the trigger sequence in the timer
// mode with external synchronisation, with microsecond resolution. Offered
// only when the instrument's version shows the fast option.
#include "instrument/fastmode.h"

#include <cmath>
#include <cstdio>

#include "core/globals.h"
#include "link/transport.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

std::string cmscommand()
{
    return "CMS," + cmdnum(fastrepetitive) + "," + cmdnum(fastincrement) + "," +
           (timemode == "SSY" ? "0" : "1");
}

std::string fastheaderline(int16_t arr)
{
    if (!(trsmode == 2 && fastrepetitive > 1))
        return "";
    return "CMS," + cmdnum(fastrepetitive) + "," + cmdnum(fastincrement) + "," +
           (timemode == "SSY" ? "0" : "1") + " per.:" + numtext(fastperiod / 1000) + "[ms]" +
           (arr == 1 ? " Arra." : " Not arr.");
}

std::string nbocommand()
{
    return std::string("NBO,") + (breakonoverrange == "YES" ? "0" : "1");
}

bool fastoption(const std::string& version)
{
    const size_t v = version.find("Vers");
    if (v == std::string::npos)
        return false;
    const size_t dash = version.find('-', v);
    return dash != std::string::npos && dash + 1 < version.size() && version[dash + 1] == 'F';
}

namespace {

// The text Backspace works on: the number text, or for a whole number too
// long for seven digits (a nine-digit period) its digits, so that Backspace
// drops the last digit instead of cutting into an exponent.
std::string editable(float v)
{
    std::string s = numtext(v);
    if (s.find('E') != std::string::npos && std::fabs(v) < 1e15f && v == std::floor(v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", std::fabs(static_cast<double>(v)));
        s = (v < 0 ? "-" : " ") + std::string(buf);
    }
    return s;
}

// The largest value a field of `digits` digits holds, as the single
// precision value it becomes (nine nines are 1E+09).
double fieldmax(size_t digits)
{
    return static_cast<float>(std::pow(10.0, static_cast<double>(digits)) - 1);
}

bool whole(double v)
{
    return std::isfinite(v) && v == std::floor(v);
}

}  // namespace

bool fastrepsok(double reps)
{
    return reps >= 1 && reps <= 65536;
}

bool fastsettingsok(double reps, double period, double increment)
{
    return whole(reps) && whole(period) && whole(increment) && fastrepsok(reps) &&
           reps <= fieldmax(fastrepdigits) && period >= 0 && period <= fieldmax(fastperioddigits) &&
           increment >= 0 && increment <= fieldmax(fastincdigits);
}

void fastmode()
{
    procname = "fastmode";
    if (linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        return;
    }
    std::string version;
    if (linktype == 1) {
        // Over the serial line VER answers with a line end, and each further
        // line of the version comes for an empty command. Every line asked
        // for is read, line ends kept, so that none of it is lost when lines
        // arrive together, and none is left in the receive buffer for the
        // main screen's next mode poll to take as its reply.
        std::string r0, r1, r2;
        keepcrlf = 1;
        readqmx("VER", r0);
        readqmx("", r1);
        readqmx("", r2);
        keepcrlf = 0;
        const std::string joined = r0 + r1 + r2;
        version = joined.size() > 2 ? joined.substr(2) : std::string();
    } else {
        readqmx("VER", version);
    }
    if (!fastoption(version)) {
        fastrepetitive = 1;
        abscissaunit = " ms";
        return;
    }

    savescreen(2);
    const float backreps = fastrepetitive, backperiod = fastperiod, backinc = fastincrement;
    const std::string backtime = timemode, backbreak = breakonoverrange;

    drawcadre(10, 21, 10, 57, 0, 7, 1);
    color(0, 7);
    writeat(11, 25, "Fast trigger mode");
    writeat(14, 13, "Number of repetitive period :");
    writeat(15, 13, "Period  in [us]             :");
    writeat(16, 13, "Increment in [us]           :");
    writeat(17, 13, "Mode                        :");
    writeat(18, 13, "Break an overrange          :");
    writeat(17, 54, "\x12");
    writeat(18, 54, "\x12");

    // Items: 1 repetitions, 2 period, 3 increment, 4 mode, 5 break on
    // overrange, 6 OK, 7 Cancel.
    int f = 1;
    bool firstkey[4] = {false, true, true, true};
    std::string digits;
    float* const setting[4] = {nullptr, &fastrepetitive, &fastperiod, &fastincrement};
    const size_t maxdigits[4] = {0, fastrepdigits, fastperioddigits, fastincdigits};

    auto rangecheck = [&] {
        errormessage("This value must be between 1 and 65536", 2);
        f = 1;
        firstkey[1] = true;
    };
    auto draw = [&] {
        auto item = [&](int i) { f == i ? color(7, 0) : color(0, 7); };
        item(1);
        writeat(14, 47, usingtext("#####", fastrepetitive));
        item(2);
        writeat(15, 43, usingtext("#########", fastperiod));
        item(3);
        writeat(16, 45, usingtext("#######", fastincrement));
        item(4);
        writeat(17, 49, timemode);
        item(5);
        writeat(18, 49, breakonoverrange);
        f == 7 ? color(0, 7) : color(15, 7);
        writeat(20, 20, "< OK >");
        f == 7 ? color(15, 7) : color(0, 7);
        writeat(20, 38, "< Cancel >");
    };

    if (!fastrepsok(fastrepetitive))
        rangecheck();
    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keyesc || (k == keyenter && f == 7)) {
            fastrepetitive = backreps;
            fastperiod = backperiod;
            fastincrement = backinc;
            timemode = backtime;
            breakonoverrange = backbreak;
            break;
        }
        if (k == keyenter) {
            if (!fastrepsok(fastrepetitive)) {
                rangecheck();
                draw();
                continue;
            }
            fastincrement = std::fabs(fastincrement);
            writeqmx(cmscommand());
            writeqmx(nbocommand());
            break;
        }
        if (k >= '0' && k <= '9' && f <= 3) {
            if (firstkey[f]) {
                digits.clear();
                firstkey[f] = false;
            }
            if (digits.size() < maxdigits[f]) {
                digits += static_cast<char>(k);
                *setting[f] = static_cast<float>(textnum(digits));
            }
        } else if (k == keybackspace && f <= 3) {
            std::string s = editable(*setting[f]);
            s.pop_back();
            float v = static_cast<float>(textnum(s));
            if (f == 1 && v < 0)
                v = 0;
            *setting[f] = v;
            digits = editable(v).substr(1);
        } else if (k == keytab || k == keyshifttab) {
            f = k == keytab ? f % 7 + 1 : (f == 1 ? 7 : f - 1);
            firstkey[1] = firstkey[2] = firstkey[3] = true;
        } else if ((k == keyup || k == keydown) && (f == 4 || f == 5)) {
            if (f == 4)
                timemode = timemode != "SSY" ? "SSY" : "IFT";
            else
                breakonoverrange = breakonoverrange != "YES" ? "YES" : "NO ";
            color(7, 0);
            writeat(f == 4 ? 17 : 18, 49, f == 4 ? timemode : breakonoverrange);
        }
        if (!fastrepsok(fastrepetitive))
            rangecheck();
        draw();
    }
    restorescreen(2);
}
