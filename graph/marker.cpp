// Markers A and B stand on data points and are moved with the arrows; in
// zoom mode they become free cross-hair cursors spanning the next view; the
// average and deviation of the plotted values lie between them.
#include "graph/marker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "graph/keys.h"
#include "graph/markerlines.h"
#include "graph/plotverbs.h"
#include "graph/textrows.h"
#include "platform/screen.h"
#include "ui/numtext.h"

// 47 characters from column 33, the same stretch that is blanked when the markers go off and that
// the average text takes over.
const char* const markerprompt = "Arrows to move, SPACE-BAR to toogle the Markers";

namespace {

// Plain text of the integer part of v with its leading blank or sign: the
// marker and average formats switch at its length.
size_t intlength(double v)
{
    // The leading blank or sign counts: 123.7 gives " 123", length 4, and -0.5 is floored to "-1",
    // length 2.
    return numtext(std::floor(v)).size();
}

// The active marker is labelled in capitals and colour 14, the other in small letters and colour
// 10. A nonzero mode means zoom.
void writelabels(int mode)
{
    const char* active = mode != 0 ? "ZOOM" : "MARK";
    const char* inactive = mode != 0 ? "zoom" : "mark";
    gwrite(graphrows - 1, 1,
           std::string(activemarker == 0 ? active : inactive) + " A:", activemarker == 0 ? 14 : 10);
    gwrite(graphrows - 1, 38,
           std::string(activemarker == 1 ? active : inactive) + " B:", activemarker == 1 ? 14 : 10);
}

// Writes over what stands there without clearing it, so callers blank the field first; a shorter
// text would leave old characters behind.
void writefield(int m, int mode)
{
    double x, y;
    if (mode != 0) {
        x = m == 0 ? zooma[0] : zoomb[0];
        y = m == 0 ? zooma[1] : zoomb[1];
    } else {
        const size_t i = static_cast<size_t>(m == 0 ? markera : markerb);
        x = plotx[i];
        y = ploty[i];
    }
    gwrite(graphrows - 1, m == 0 ? 8 : 45, markerfield(x, y), 15);
}

}  // namespace

std::string markerfield(double x, double y)
{
    // Up to eight digits plus blank or sign fit the nine-column form: 12345678 has length 9 and is
    // written plainly, 123456789 has length 10 and takes the exponent form.
    return numtext(roundint(x)) + ";" + usingtext(intlength(y) < 10 ? "#########" : "##.#######^^^^", y);
}

// Index 0 stands for a marker not yet placed and is kept, so that setresetmarker can still give it
// its starting point.
void clampmarkers()
{
    if (markera != 0)
        markera = std::clamp(markera, firstpt, lastpt);
    if (markerb != 0)
        markerb = std::clamp(markerb, firstpt, lastpt);
}

void setresetmarker(int onoff)
{
    procname = "setresetmarker";
    // Call it only to change the state: the lines are toggled at the end in both cases, so
    // switching on twice would wipe them from the screen.
    if (onoff == 1) {
        markerson = 1;
        clampmarkers();
        // A starts one point inside the left edge and B one inside the right: a view of 10 to 50
        // gives 11 and 49. The limits keep both inside a view of a single point.
        if (markera == 0)
            markera = std::min(firstpt + 1, lastpt);
        if (markerb == 0)
            markerb = std::max(lastpt - 1, firstpt);
        guard([] {
            writelabels(0);
            writefield(0, 0);
            writefield(1, 0);
            // The prompt shares its place with the average text and must not overwrite a result
            // still shown.
            if (avgshown == 0)
                gwrite(graphrows, 33, markerprompt, 12);
        });
    } else {
        markerson = 0;
        guard([] {
            gwrite(graphrows - 1, 1, std::string(78, ' '), 15);
            gwrite(graphrows, 33, std::string(47, ' '), 15);
        });
    }
    // The same calls draw the lines when switching on and remove them when switching off, so the
    // marker positions must not change in between.
    guard([] {
        putvertical(0, 0);
        putvertical(1, 0);
    });
}

void movemarker(int key, int mode)
{
    procname = "movemarker";
    // The first key after an average takes its text away again, since the markers it was computed
    // from may now move.
    if (avgshown != 0) {
        avgshown = 0;
        guard([] { gwrite(graphrows, 33, markerprompt, 12); });
    }
    if (markerson == 0)
        return;
    guard([&] {
        const int m = activemarker;
        // Column 8 for A and 45 for B, as in writefield.
        const int fieldcol = 8 + 37 * m;
        // SPACE changes the active marker. The lines are toggled off before activemarker changes
        // and on again after it; in zoom mode the horizontal ones too.
        if (key == 4) {
            if (mode != 0) {
                puthorizontal(0);
                puthorizontal(1);
            }
            putvertical(0, mode);
            putvertical(1, mode);
            activemarker = static_cast<int16_t>(1 - activemarker);
            if (mode != 0) {
                puthorizontal(0);
                puthorizontal(1);
            }
            putvertical(0, mode);
            putvertical(1, mode);
            writelabels(mode);
        } else if ((key == 5 || key == 6) && mode == 0) {
            int32_t& idx = m == 0 ? markera : markerb;
            // Toggled off at the old point and on at the new one; changing the index without this
            // pair would leave a stale line.
            putvertical(m, 0);
            int32_t i = idx;
            // arrowstep grows 1, 3, 5 up to 100 while the key is held. Near an edge the move stops
            // there: from 49 with a step of 3 and lastpt 50 the marker lands on 50.
            if (key == 6)
                i = std::min(i + arrowstep, lastpt);
            else
                i = std::max(i - arrowstep, firstpt);
            idx = i;
            putvertical(m, 0);
            gwrite(graphrows - 1, fieldcol, std::string(24, ' '), 15);
            writefield(m, 0);
        } else if (key == 5 || key == 6) {
            std::array<double, 2>& c = m == 0 ? zooma : zoomb;
            putvertical(m, mode);
            // A share of the view width, so the speed on screen is alike at every zoom: a width of
            // 600 gives 3 units for arrowstep 1 and 11 for arrowstep 5.
            const double step = 1 + arrowstep * static_cast<double>(wwidth) / 300;
            c[0] = key == 6 ? std::min(c[0] + step, wright) : std::max(c[0] - step, wleft);
            putvertical(m, mode);
            gwrite(graphrows - 1, fieldcol, std::string(24, ' '), 15);
            writefield(m, mode);
        } else if ((key == 7 || key == 8) && mode != 0) {
            std::array<double, 2>& c = m == 0 ? zooma : zoomb;
            const std::array<double, 2>& other = m == 0 ? zoomb : zooma;
            puthorizontal(m);
            const double old = c[1];
            // A height of 400 gives 2 units for arrowstep 1. The upper limit stays slightly below
            // wtop, the lower one is wbottom itself.
            const double step = arrowstep * wheight / 200;
            double y = key == 7 ? std::min(c[1] + step, wtop - 1 - std::fabs(wtop - wbottom) / 277)
                                : std::max(c[1] - step, wbottom);
            // The two horizontal lines keep at least 4 units between them, so the next view cannot
            // have zero height. A refused move puts the line erased above back at its old height;
            // the return leaves only the guarded block.
            if (std::fabs(y - other[1]) < 4) {
                plat::vidbeep();
                c[1] = old;
                puthorizontal(m);
                return;
            }
            c[1] = y;
            puthorizontal(m);
            gwrite(graphrows - 1, fieldcol, std::string(23, ' '), 15);
            writefield(m, mode);
        }
    });
}

void menuzoom()
{
    procname = "menuzoom";
    guard([] {
        // The cursors start on the markers' abscissas, A at the top and B at the bottom, so they
        // first span the full height of the view. The vertical marker lines already stand there,
        // so only the horizontal ones are drawn.
        zooma = {static_cast<double>(plotx[static_cast<size_t>(markera)]), ymax};
        zoomb = {static_cast<double>(plotx[static_cast<size_t>(markerb)]), ymin};
        gwrite(graphrows - 1, 1, std::string(68, ' '), 15);
        writelabels(1);
        writefield(0, 1);
        writefield(1, 1);
        puthorizontal(0);
        puthorizontal(1);
        gwrite(1, 1, std::string(78, ' '), 2);
        gwrite(1, 1, "Move markers, hit ", 2);
        gwrite(1, 19, "\x1b\xd9", 10);
        gwrite(1, 21, " when rdy", 2);
        gwrite(1, 32, "'", 2);
        gwrite(1, 33, "Y", 10);
        gwrite(1, 34, "'_Autom.", 2);
        gwrite(1, 44, "Z", 10);
        gwrite(1, 45, "oom_All", 2);
        gwrite(1, 54, "P", 10);
        gwrite(1, 55, "revious", 2);
        gwrite(1, 74, "C", 10);
        gwrite(1, 75, "ancel", 2);
    });
}

// firstpt becomes the last point at or left of the left cursor (unchanged
// when there is none), lastpt the first point at or right of the right
// cursor, or the last point.
void zoomscan()
{
    // The cursors may have crossed, so left and right are sorted first. The scan relies on
    // ascending abscissas: with 10, 20, 30, 40, 50 at points 1 to 5 and cursors at 25 and 35 it
    // gives firstpt 2 and lastpt 4, one point beyond each cursor.
    const double lo = std::min(zooma[0], zoomb[0]);
    const double hi = std::max(zooma[0], zoomb[0]);
    for (int32_t i = 1; i <= plotcount; ++i) {
        if (plotx[static_cast<size_t>(i)] <= lo)
            firstpt = i;
        lastpt = i;
        if (!(plotx[static_cast<size_t>(i)] < hi && i < plotcount))
            break;
    }
}

namespace {

// One view deep: each call replaces the one stored before.
void storeprevious()
{
    prevfirst = firstpt;
    prevlast = lastpt;
    prevymin = ymin;
    prevymax = ymax;
}

// Undoes what zoomscan changed when the chosen range is refused.
void restoreprevious()
{
    firstpt = prevfirst;
    lastpt = prevlast;
    ymin = prevymin;
    ymax = prevymax;
}

void newview(int& result)
{
    // Both markers start one point inside the new view. They count as off without their lines
    // being toggled, and result 1 reports that the view has changed.
    markera = firstpt + 1;
    markerb = lastpt - 1;
    markerson = 0;
    guard([] { gwrite(graphrows - 1, 1, std::string(78, ' '), 15); });
    result = 1;
}

}  // namespace

void zoomsel(int& result)
{
    procname = "zoomsel";
    for (;;) {
        // Results 4 to 10 go unchanged to movemarker, so those keys must keep their places in the
        // string.
        const int k = choiceinmenu("\x87~C \xae\xaf\xc1\xc2\xd0\xd2ZYP");
        procname = "zoomsel";
        switch (k) {
        case 1:  // ENTER: the rectangle of the cursors
            // Stored before zoomscan, which overwrites firstpt and lastpt.
            storeprevious();
            zoomscan();
            // A view needs at least four points, as in the Y case below; otherwise zoom mode goes
            // on with the old range.
            if (lastpt - firstpt < 3) {
                plat::vidbeep();
                restoreprevious();
                break;
            }
            ymin = std::min(zooma[1], zoomb[1]);
            ymax = std::max(zooma[1], zoomb[1]);
            // The second letter of curvetype tells how the vertical range is set: blank keeps the
            // ymin and ymax chosen here, 'Y' asks for the automatic range. The resize makes sure
            // that this letter exists.
            curvetype.resize(2, ' ');
            curvetype[1] = ' ';
            newview(result);
            return;
        case 12:  // Y: between the cursors, vertical range automatic
            storeprevious();
            zoomscan();
            curvetype.resize(2, ' ');
            curvetype[1] = 'Y';
            if (lastpt - firstpt > 2) {
                newview(result);
                return;
            }
            plat::vidbeep();
            // ymin and ymax were not touched in this case, so the point range is all there is to
            // put back.
            firstpt = prevfirst;
            lastpt = prevlast;
            break;
        case 11:  // Z: the whole data
            storeprevious();
            firstpt = 0;
            lastpt = plotcount;
            curvetype.resize(2, ' ');
            curvetype[1] = 'Y';
            newview(result);
            return;
        case 13:  // P: the view before
            if (prevfirst + prevlast == 0)
                break;  // none stored: the view stays, zoom mode goes on
            // Swapped rather than copied, so a second P returns to the view just left. The second
            // letter goes blank because the vertical range comes back with the points.
            std::swap(firstpt, prevfirst);
            std::swap(lastpt, prevlast);
            std::swap(ymin, prevymin);
            std::swap(ymax, prevymax);
            curvetype.resize(2, ' ');
            curvetype[1] = ' ';
            newview(result);
            return;
        case 2:
        case 3:  // ESC, C: back to the markers
            // Toggled off at the cursor positions, before the markers get new points and lines of
            // their own.
            guard([] {
                puthorizontal(0);
                puthorizontal(1);
                putvertical(0, 1);
                putvertical(1, 1);
            });
            // The markers do not return to where they stood before the zoom; they go one point
            // inside each edge.
            markera = firstpt + 1;
            markerb = lastpt - 1;
            // The marker lines were just removed with the cursors.
            markerson = 0;
            setresetmarker(1);
            result = 0;
            return;
        default: movemarker(k, 1); break;
        }
    }
}

bool averagesums(int32_t lo, int32_t hi)
{
    // The results are left in the avg globals for averagetext. An empty range (lo above hi) gives
    // count, mean and deviation 0 and counts as equidistant.
    avgcount = avgsum = avgsumsq = 0;
    bool equidistant = true;
    int32_t d = 0;
    for (int32_t i = lo; i <= hi; ++i) {
        const size_t u = static_cast<size_t>(i);
        if (i == lo + 1) {
            d = plotx[u] - plotx[u - 1];
        } else if (i > lo + 1) {
            // Each interval is compared with the one before it, so a single uneven step is enough
            // to clear the flag. The sums go on regardless.
            const int32_t d2 = plotx[u] - plotx[u - 1];
            if (d2 != d)
                equidistant = false;
            d = d2;
        }
        avgcount += 1;
        avgsum += ploty[u];
        avgsumsq += ploty[u] * ploty[u];
    }
    avgmean = avgcount > 0 ? avgsum / avgcount : 0;
    if (avgcount >= 2) {
        // Variance with N - 1 from the running sums: for 2, 4, 6 it is (56 * 3 - 12 * 12) / (2 *
        // 3) = 4, deviation 2. A single value would divide by zero and is given deviation 0.
        const double v = (avgsumsq * avgcount - avgsum * avgsum) / ((avgcount - 1) * avgcount);
        // Rounding can make v slightly negative for equal values.
        avgstd = v > 0 ? static_cast<float>(std::sqrt(v)) : 0.0f;
    } else {
        avgstd = 0;
    }
    return equidistant;
}

std::string averagetext(bool equidistant)
{
    std::string meanfmt, devfmt;
    // The limit of 10 includes the blank or sign: 123456789 still takes fmtavg, 1234567890 has
    // length 11 and takes fmtavglong. The deviation is tested separately only while the mean is
    // short.
    if (intlength(avgmean) <= 10) {
        meanfmt = fmtavg;
        devfmt = intlength(avgstd) > 10 ? fmtavgshort + "   " : fmtavg;
    } else {
        meanfmt = fmtavglong;
        devfmt = fmtavgshort;
    }
    const std::string mean = usingtext(meanfmt, avgmean), dev = usingtext(devfmt, avgstd);
    // Brackets around mean and deviation mark an average over unevenly spaced points.
    if (equidistant)
        return "Y Avg =" + mean + " \xf1" + dev + usingtext("    (N=#####)", avgcount);
    return "Y Avg=(" + mean + ") \xf1(" + dev + ")" + usingtext("  (N=#####)", avgcount);
}

void graphaverage()
{
    procname = "graphaverage";
    guard([] {
        gwrite(graphrows, 33, std::string(47, ' '), 15);
        gwrite(1, 1, "                               PLEASE WAIT...                                   ", 14);
    });
    // Brings the markers inside the view before they are used as indexes into the plot arrays.
    clampmarkers();
    const int32_t lo = std::min(markera, markerb), hi = std::max(markera, markerb);
    const bool equidistant = averagesums(lo, hi);
    guard([&] { gwrite(graphrows, 33, averagetext(equidistant), 11); });
    // Keeps setresetmarker from writing its prompt over the result, and makes the next movemarker
    // call replace it.
    avgshown = -1;
}
