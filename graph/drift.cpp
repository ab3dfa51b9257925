// The drift correction: the operator measures the drift rate of the plotted
// channel from the cumulated values (between the markers, or between two
// averages) or types it; every view of the data then subtracts it. Rates of
// time data are stored per 1000 abscissa units (per second for ms data).
#include "graph/drift.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "data/recovery.h"
#include "graph/keys.h"
#include "graph/marker.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "platform/screen.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// A key's place in this string is its result k in driftsel, so the order is fixed: '0' gives 1,
// '9' gives 10, '+' 11, '-' 12, ESC 13, C 14, M 15 and A 16.
const char* const driftkeys = "0123456789+-~CMA";
// Two screen columns wide; the bars below continue their text two columns after it.
const char* const enter = "\x1b\xd9";

// Curves 1 and 2 belong to channel 1, curves 3 and 4 to channel 2; the result also indexes drift.
int channel()
{
    return curvesel <= 2 ? 1 : 2;
}

// The uncorrected cumulated value standing at plot index i. With a
// decreasing abscissa the plot arrays run backwards through the data: point
// i of a cumulated plot is data point n - i, of an individual plot n + 1 - i
// (and n at index 0).
double cumulatedat(int32_t i)
{
    // With n = 100 and a decreasing abscissa, index 30 of a cumulated plot reads data point 70. On
    // an individual plot index 1 reads point 100 and index 100 reads point 1.
    const int32_t n = plotcount;
    int32_t k = i;
    if (plotdirection < 0) {
        const bool cumulated = curvesel == 2 || curvesel == 4;
        k = cumulated ? n - i : (i == 0 ? n : n + 1 - i);
    }
    const auto& v = channel() == 1 ? chana : chanb;
    // An index outside the channel's rows yields 0 instead of reading past the end.
    return k >= 0 && static_cast<size_t>(k) < v.size() ? v[static_cast<size_t>(k)][2] : 0.0;
}

void cancelpart()
{
    gwrite(1, 74, "C", 10);
    gwrite(1, 75, "ancel", 2);
}

// A warning on row 1 that waits for a key.
void rowwarning(const std::string& text)
{
    // The row is not restored afterwards: the loops in driftsel draw their bar again on the next
    // pass. Keys typed ahead are dropped first, so that none of them dismisses the warning unseen.
    plat::vidbeep();
    gwrite(1, 1, std::string(80, ' '), 11);
    gwrite(1, 1, text, 11);
    clearinkey();
    readkeycode();
}

void markersbar()
{
    gwrite(1, 1, std::string(78, ' '), 2);
    gwrite(1, 1, "Move markers to select points, hit ", 2);
    gwrite(1, 36, enter, 10);
    gwrite(1, 38, " when ready", 2);
    cancelpart();
}

void averagebar(int m)
{
    // The text after the ordinal is placed by its length: " first" has 6 characters and puts c at
    // 34, " second" has 7 and puts it at 35.
    gwrite(1, 1, std::string(78, ' '), 2);
    gwrite(1, 1, "Move markers to measure the", 2);
    const std::string which = m == 1 ? " first" : " second";
    gwrite(1, 28, which, 14);
    const int c = 28 + static_cast<int>(which.size());
    gwrite(1, c, " average, hit ", 2);
    gwrite(1, c + 14, enter, 10);
    gwrite(1, c + 16, " when ready", 2);
    cancelpart();
}

}  // namespace

void menudrift()
{
    procname = "menudrift";
    guard([] {
        gwrite(1, 1, std::string(79, ' '), 2);
        gwrite(1, 1, "M", 10);
        gwrite(1, 2, "arker", 2);
        gwrite(1, 9, "two_", 2);
        gwrite(1, 13, "A", 10);
        gwrite(1, 14, "verages", 2);
        gwrite(1, 24, "Manual entry [10-8V.s/", 2);
        // Both unit texts are five characters long, so the typed number starts at column 51 in
        // either case, where inputchar writes it.
        if (abscissakind == 2) {
            gwrite(1, 46, "pls]:", 2);
        } else {
            gwrite(1, 46, "s] : ", 2);
            gwrite(1, 51, "_", 10);
        }
        cancelpart();
    });
}

bool typedrate(const std::string& entry, double& rate)
{
    // The rate is written even when the result is false, so a caller must test the result before
    // using it. For "1e999" strtod gives infinity and the text is refused. An empty text passes
    // the strtod test as 0.
    rate = textnum(entry);
    // textnum reads an overflow as 0; the entry is refused instead.
    const double raw = entry.empty() ? 0.0 : std::strtod(entry.c_str(), nullptr);
    return std::isfinite(raw) && std::isfinite(rate);
}

void inputchar(int& k)
{
    procname = "inputchar";
    std::string e;
    guard([] { gwrite(1, 1, std::string(21, ' '), 14); });
    // The key that opened the entry is its first character: k = 3 becomes "2", 11 becomes "+" and
    // 12 becomes "-".
    e = k <= 10 ? std::string(1, static_cast<char>('0' + k - 1)) : (k == 11 ? "+" : "-");
    guard([&] { gwrite(1, 51, e + "_", 14); });
    // The ninth character ends the entry without ENTER. The key string is split after \x87 because
    // the C that follows is a hexadecimal digit and would otherwise be read as part of the escape.
    while (e.size() < 9) {
        // Typed ahead or pasted, every character of the number counts.
        const int c = choiceinmenu("0123456789.+-\x87"
                                   "C~MA\x08",
                                   true);
        procname = "inputchar";
        // The new character replaces the cursor "_" and the cursor moves one column on.
        const int col = 51 + static_cast<int>(e.size());
        if (c <= 11) {
            const char ch = c <= 10 ? static_cast<char>('0' + c - 1) : '.';
            guard([&] { gwrite(1, col, std::string(1, ch) + "_", 14); });
            e += ch;
        } else if (c == 12 || c == 13) {
            // A sign counts only as the first character, which is possible here once backspace has
            // emptied the entry.
            if (e.empty()) {
                e = c == 12 ? "+" : "-";
                guard([&] { gwrite(1, 51, e + "_", 14); });
            }
        } else if (c == 19) {
            // The blank after the cursor wipes the old one: from "12" the cursor goes from column
            // 53 to 52 and 53 is cleared.
            if (!e.empty()) {
                e.pop_back();
                guard([&] { gwrite(1, 51 + static_cast<int>(e.size()), "_ ", 14); });
            } else {
                guard([] { gwrite(1, 51, "_ ", 14); });
            }
        } else if (c == 15 || c == 16) {
            // Cancelled: drift keeps its former value and driftsel sees the -2.
            k = -2;
            return;
        } else if (c == 14) {
            double rate = 0;
            if (typedrate(e, rate))
                break;
            plat::vidbeep();  // not a number the correction can use
        }
    }
    // Tested again because the loop also ends at nine characters, without passing the check made
    // on ENTER.
    double rate = 0;
    if (!typedrate(e, rate)) {
        k = -2;
        return;
    }
    // Already converted to the stored unit here, which is why driftsel scales only measured rates.
    drift[channel()] = rate / driftpersecond();  // typed per second (or per pulse)
}

void driftsel(int& k, int& result)
{
    procname = "driftsel";
    const int ch = channel();
    // The loop runs until step leaves choose: typed has its rate stored by inputchar, measured
    // still needs scaling, and rebuild keeps the present rate and only renews the picture.
    enum { choose, measured, typed, rebuild } step = choose;
    while (step == choose) {
        if (k == 13 || k == 14) {
            result = 0;
            return;
        }
        if (k >= 1 && k <= 12) {
            inputchar(k);
            if (k == -2) {
                result = 0;
                return;
            }
            step = typed;
        } else if (k == 15) {
            // The slope of the cumulated values between the markers.
            for (;;) {
                guard(markersbar);
                // Only when the markers are off: setresetmarker toggles the lines, so a second
                // call would remove them.
                if (markerson == 0)
                    setresetmarker(1);
                int key = 0;
                do {
                    // Results 4 to 10 (SPACE, arrows, PgUp, PgDn) are the key numbers movemarker
                    // expects, so both depend on the order of this string.
                    key = choiceinmenu("\x87~C \xae\xaf\xc1\xc2\xd0\xd2");
                    if (key >= 4)
                        movemarker(key, 0);
                } while (key >= 4);
                // Back to the drift menu: the new key replaces k, and as step is still choose the
                // outer loop acts on it. Typed-ahead keys are kept because the key may begin a
                // number.
                if (key == 2 || key == 3) {
                    menudrift();
                    k = choiceinmenu(driftkeys, true);
                    break;
                }
                clampmarkers();
                // Ordered by index, so it does not matter which marker stands on the left.
                const int32_t i = std::min(markera, markerb), j = std::max(markera, markerb);
                const double dx =
                    static_cast<double>(plotx[static_cast<size_t>(j)]) - plotx[static_cast<size_t>(i)];
                // Caught before the division; the next pass redraws the bar and lets the markers
                // be moved apart.
                if (dx == 0) {
                    // The same point, or two points at one abscissa.
                    guard([] {
                        rowwarning("Warning : markers overlap !            PRESS ANY KEY TO CONTINUE...");
                    });
                    continue;
                }
                // Slope per abscissa unit: 100 at x = 2000 and 160 at x = 5000 give 60 / 3000 =
                // 0.02. The scaling follows after the loop.
                drift[ch] = (cumulatedat(j) - cumulatedat(i)) / dx;
                step = measured;
                break;
            }
        } else if (k == 16) {
            // The slope between two averages of the cumulated values.
            double average[3] = {0, 0, 0}, position[3] = {0, 0, 0};
            // Number of the average being measured, 1 or 2; element 0 of both arrays is unused.
            int m = 1;
            while (step == choose) {
                guard([m] { averagebar(m); });
                if (markerson == 0)
                    setresetmarker(1);
                int key = 0;
                do {
                    key = choiceinmenu("\x87~C \xae\xaf\xc1\xc2\xd0\xd2MA");
                    // The upper bound keeps M and A, results 11 and 12, away from movemarker.
                    if (key >= 4 && key <= 10)
                        movemarker(key, 0);
                } while (key >= 4 && key <= 10);
                if (key == 2 || key == 3) {
                    menudrift();
                    k = choiceinmenu(driftkeys, true);
                    break;
                }
                // M or A ends the selection with the rate as it stands, even if a first average
                // was already taken.
                if (key == 11 || key == 12) {
                    step = rebuild;
                    break;
                }
                clampmarkers();
                // Markers on one point: its own value and abscissa serve as the average.
                if (markera == markerb) {
                    average[m] = cumulatedat(markera);
                    position[m] = plotx[static_cast<size_t>(markera)];
                } else {
                    const int32_t lo = std::min(markera, markerb), hi = std::max(markera, markerb);
                    // The midpoint taken below is the mean abscissa only if the points are evenly
                    // spaced. Abscissas 10, 20, 30 pass; 10, 20, 35 do not. Two points have a
                    // single interval and always pass.
                    bool equidistant = true;
                    double sum = 0;
                    int32_t d = 0;
                    for (int32_t i = lo; i <= hi; ++i) {
                        const size_t u = static_cast<size_t>(i);
                        if (i == lo + 1)
                            d = plotx[u] - plotx[u - 1];
                        else if (i > lo + 1) {
                            if (plotx[u] - plotx[u - 1] != d)
                                equidistant = false;
                            d = plotx[u] - plotx[u - 1];
                        }
                        sum += cumulatedat(i);
                    }
                    // These are the globals averagesums fills too, so an earlier average of the
                    // graph is overwritten.
                    avgcount = hi - lo + 1;
                    avgsum = sum;
                    avgmean = avgsum / avgcount;
                    if (!equidistant) {
                        guard([] {
                            rowwarning("Average on data not equidistant!    PRESS ANY KEY TO CONTINUE...");
                        });
                        // m is unchanged, so the same average is measured again.
                        continue;
                    }
                    average[m] = avgmean;
                    // Middle of the range: 1000 to 3000 gives 2000.
                    position[m] = (static_cast<double>(plotx[static_cast<size_t>(hi)]) -
                                   plotx[static_cast<size_t>(lo)]) /
                                      2 +
                                  plotx[static_cast<size_t>(lo)];
                }
                if (m == 1) {
                    m = 2;
                    continue;
                }
                // Averages of 50 at 1000 and 80 at 4000 give a slope of 0.01. Equal positions
                // would divide by zero; then m stays 2 and only the second average is repeated.
                if (position[2] != position[1]) {
                    drift[ch] = (average[2] - average[1]) / (position[2] - position[1]);
                    step = measured;
                } else {
                    guard([] {
                        rowwarning("Warning : markers overlap !             PRESS ANY KEY TO CONTINUE...");
                    });
                }
            }
        } else {
            result = 0;
            return;
        }
    }
    // A typed rate must not pass here, since inputchar has already converted it.
    if (step == measured)
        drift[ch] *= driftdivisor(abscissakind);  // per 1000 abscissa units for time data
    // The recovery copy of unsaved data carries the new rate at once.
    ++dataversion;
    guard([] { recoverysync(); });
    if (step != rebuild)
        guard([] { gwrite(graphrows, 8, drifttext(), 15); });
    guard([] {
        gwrite(1, 1, "                               PLEASE WAIT...                                   ", 14);
    });
    // The plot arrays are filled again with the new rate, so the marker fields on screen are out
    // of date and are rewritten below. Without plot data (plotcount negative) they are left alone.
    inputcurve();
    if (markerson != 0 && plotcount >= 0) {
        // The markers index plotx and ploty next and must lie inside the view.
        clampmarkers();
        guard([] {
            gwrite(graphrows - 1, 8, std::string(22, ' '), 15);
            gwrite(graphrows - 1, 46, std::string(22, ' '), 15);
            gwrite(graphrows - 1, 8,
                   markerfield(plotx[static_cast<size_t>(markera)], ploty[static_cast<size_t>(markera)]), 15);
            gwrite(graphrows - 1, 45,
                   markerfield(plotx[static_cast<size_t>(markerb)], ploty[static_cast<size_t>(markerb)]), 15);
        });
    }
    result = 1;
}
