// The graph's scaling: the plot arrays (the drift-corrected values of the
// chosen quantity), the view's world window with the bases of the marker
// lines, and the axes with ticks, grid and steps.
#include "graph/scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/memory.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "graph/markerlines.h"
#include "graph/plotverbs.h"
#include "platform/clock.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// Abscissae beyond this many units cannot be told apart on 640 pixels and
// would overflow the differences of the view.
constexpr double maxabscissa = 1.0e9;

// More ticks than this on one axis only happen with values at the limits of
// double precision; such an axis gets none.
constexpr double maxticks = 400;

// Value of point i, column col of a channel; a channel whose arrays were
// not filled by the last read-back reads as 0.
double chanvalue(const std::vector<std::array<double, 3>>& v, int32_t i, int col)
{
    return i >= 0 && static_cast<size_t>(i) < v.size() ? v[static_cast<size_t>(i)][col] : 0.0;
}

double abscissaat(int32_t i)
{
    return i >= 0 && static_cast<size_t>(i) < abscissa.size() ? abscissa[static_cast<size_t>(i)] : 0.0;
}

}  // namespace

bool optionis(const std::string& option, const char* value)
{
    size_t end = option.find_last_not_of(' ');
    size_t len = end == std::string::npos ? 0 : end + 1;
    return option.compare(0, len, value) == 0 && std::strlen(value) == len;
}

void inputcurve()
{
    procname = "inputcurve";
    const int32_t n = std::max(0, roundint(pointcount));
    plotcount = n;
    plotx.assign(11, 0);
    ploty.assign(11, 0.0);
    plotx.shrink_to_fit();
    ploty.shrink_to_fit();
    if (memoryfree() < static_cast<double>(n) * 12.0) {
        // From the graph screen (a new drift) the message box needs the
        // text screen; the graph closes afterwards.
        gtextscreen();
        errormessage("Not enough memory available", 0);
        plotcount = -1;
        return;
    }
    guard([&] { buildplot(n); });
    procname = "inputcurve";
    if (plotx.size() != static_cast<size_t>(n) + 1 || ploty.size() != static_cast<size_t>(n) + 1) {
        gtextscreen();
        errormessage("Not enough memory available", 0);
        plotcount = -1;
        return;
    }
}

void buildplot(int32_t n)
{
    procname = "buildplot";
    plotcount = n;
    plotx.assign(static_cast<size_t>(n) + 1, 0);
    ploty.assign(static_cast<size_t>(n) + 1, 0.0);
    const int ch = curvesel <= 2 ? 1 : 2;
    plotdrift = drift[ch] / driftdivisor(abscissakind);
    const auto& v = ch == 1 ? chana : chanb;
    const bool cumulated = curvesel == 2 || curvesel == 4;
    const double d = plotdrift;
    if (abscissaat(0) < abscissaat(n)) {
        // Increasing: the drift terms use the rounded abscissae.
        plotdirection = 1;
        plotx[0] = roundint(abscissaat(0));
        if (cumulated)
            ploty[0] = chanvalue(v, 0, 2);
        for (int32_t i = 1; i <= n; ++i) {
            plotx[i] = roundint(abscissaat(i));
            if (cumulated)
                ploty[i] = chanvalue(v, i, 2) - (static_cast<double>(plotx[i]) - plotx[0]) * d;
            else
                ploty[i] = chanvalue(v, i, 1) - (static_cast<double>(plotx[i]) - plotx[i - 1]) * d;
        }
    } else {
        // Decreasing: filled in reverse so that plotx increases; the drift
        // terms use the abscissae as they are.
        plotdirection = -1;
        plotx[0] = roundint(abscissaat(n));
        const double t0 = abscissaat(0);
        if (cumulated) {
            for (int32_t i = 1; i <= n; ++i) {
                const int32_t k = n - i;
                plotx[i] = roundint(abscissaat(k));
                ploty[i] = chanvalue(v, k, 2) - (abscissaat(k) - t0) * d;
            }
            ploty[0] = chanvalue(v, n, 2) - (abscissaat(n) - t0) * d;
        } else {
            for (int32_t i = 1; i <= n; ++i) {
                const int32_t k = n + 1 - i;
                plotx[i] = roundint(abscissaat(k));
                ploty[i] = chanvalue(v, k, 1) - (abscissaat(k) - abscissaat(k - 1)) * d;
            }
        }
    }
}

bool plottable()
{
    if (plotcount < 0 || ploty.size() < static_cast<size_t>(plotcount) + 1)
        return false;
    double lo = 0, hi = 0;
    for (int32_t i = 0; i <= plotcount; ++i) {
        if (!std::isfinite(ploty[i]) || std::fabs(static_cast<double>(plotx[i])) > maxabscissa)
            return false;
        lo = i == 0 ? ploty[i] : std::min(lo, ploty[i]);
        hi = i == 0 ? ploty[i] : std::max(hi, ploty[i]);
    }
    // The window adds 15 % and the curve's clamp three ranges on each side.
    return std::isfinite((hi - lo) * 8.0);
}

void viewscale()
{
    procname = "viewscale";
    firstpt = std::clamp(firstpt, 0, std::max(0, plotcount));
    lastpt = std::clamp(lastpt, 0, std::max(0, plotcount));
    xfirst = plotx[firstpt];
    xlast = plotx[lastpt];
    if (curvetype.size() >= 2 && curvetype[1] == 'Y') {
        if (curvetype[0] == 'I' && firstpt < 1 && lastpt >= 1)
            firstpt = 1;
        ymin = ymax = ploty[firstpt];
        for (int32_t i = firstpt; i <= lastpt; ++i) {
            ymin = std::min(ymin, ploty[i]);
            ymax = std::max(ymax, ploty[i]);
        }
    }
    xrange = xlast - xfirst;
    yrange = ymax - ymin;
    if (yrange < 4) {
        ymin -= 2;
        ymax += 2;
        yrange = 4;
    }
    wleft = xfirst - 1 - 0.05 * xrange;
    wright = xlast + 1 + 0.05 * xrange;
    wbottom = ymin - 1 - 0.075 * yrange;
    wtop = ymax + 1 + 0.075 * yrange;
    wwidth = roundint(wright - wleft);
    wheight = wtop - wbottom;
    vmarkerbase = ymin - 1 - 0.05 * yrange;
    hmarkerbase = xfirst - 1 - 0.03 * xrange;
}

void graphviewport(int fill, int border)
{
    procname = "graphviewport";
    if (graphmode == "VGA")
        gview(1, 49, 638, 445, fill, border);
    else
        gview(1, 26, 638, 324, fill, border);
}

void initwincur()
{
    procname = "initwincur";
    guard([] { graphviewport(0, -1); });
    guard([] { viewscale(); });
    guard([] { gwindow(wleft, wbottom, wright, wtop); });
    // The time is taken in full: lastkeytime, a single, is 8 ms coarse this
    // late in the day, more than capturing the images takes.
    const double start = plat::timer();
    lastkeytime = static_cast<float>(start);
    guard([] { capturemarkers(); });
    const double elapsed = plat::timer() - start;
    repeatwindow = elapsed < 0 ? 0.5f : static_cast<float>(elapsed / 1.8 + 0.24);
}

double axisstep(double range)
{
    if (!std::isfinite(range) || range < 1)
        return 0;
    // The integer part written out in full: "9999" has the leading digit 9
    // and the order 3.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", std::floor(range));
    const int digit = buf[0] - '0';
    const int order = static_cast<int>(std::strlen(buf)) - 1;
    return std::pow(10.0, order) * stepmantissa[static_cast<size_t>(digit)] / 10;
}

void axisgrid(int axiscolor, int gridcolor)
{
    procname = "axisgrid";
    const double ystep = axisstep(yrange);
    const double xstep = axisstep(xrange);
    const double axisx = xfirst > 0 ? xfirst : (xlast < 0 ? xlast : 0);
    const double axisy = ymin > 0 ? ymin : (ymax >= 0 ? 0 : ymax);
    const bool grid = !optionis(showgrid, "NO");

    if (ystep > 0) {
        const double v0 = std::floor(ymin / ystep), v1 = std::floor(ymax / ystep);
        const double count = v1 - v0;
        if (count >= 0 && count <= maxticks) {
            for (int k = 0; k <= static_cast<int>(count); ++k) {
                const double v = v0 + k;
                const double y = v * ystep;
                if (y < ymin || y > ymax)
                    continue;
                if (std::fmod(v, 2.0) == 0 && y != axisy && grid)
                    gline(xlast, y, xfirst - xrange / 180.0, y, gridcolor);
                gline(axisx + xrange / 180.0, y, axisx - xrange / 180.0, y, axiscolor);
            }
        }
    }
    if (xstep > 0) {
        const double v0 = std::floor(xfirst / xstep), v1 = std::floor(xlast / xstep);
        const double count = v1 - v0;
        if (count >= 0 && count <= maxticks) {
            for (int k = 0; k <= static_cast<int>(count); ++k) {
                const double v = v0 + k;
                const double x = v * xstep;
                if (x < xfirst || x > xlast)
                    continue;
                if (std::fmod(v, 2.0) == 0 && x != axisx && grid)
                    gline(x, ymax + yrange / 100, x, ymin - yrange / 100, gridcolor);
                gline(x, axisy + yrange / 100, x, axisy - yrange / 100, axiscolor);
            }
        }
    }
    const int label = gcol(15);
    gprint(2, 47, listnum(static_cast<float>(xstep)) + "/Div", label);
    gprint(2, 69, abscissakind == 2 ? "[pulses]" : (abscissaus == 1 ? "[ us]" : "[ ms]"), label);
    gprint(3, 47, listnum(static_cast<float>(ystep)) + "/Div", label);
    gprint(3, 69, "[10E-8 V*s]", label);
    gline(xfirst - xrange / 100.0, axisy, xlast, axisy, axiscolor);
    gline(axisx, ymax + yrange / 100, axisx, ymin - yrange / 100, axiscolor);
}
