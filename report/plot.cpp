// The report plot: the graph screen's plot arrays and view scaling (graph/)
// laid out as a picture for cairo (platform/drawing.h) on white: the file's
// title and date with the drift used above, a light grid on the graph's even
// ticks, numbered axes with their titles and units, and the curve as one path.
#include "report/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "data/csv.h"
#include "data/table.h"
#include "graph/adapter.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "platform/drawing.h"
#include "ui/numtext.h"

namespace {

// More grid lines than this on an axis only come from values at the limits
// of double precision: that axis gets none.
constexpr double maxlines = 400;

// Sizes grow with the picture: 1 for a side of 600.
double sizefactor(int width, int height)
{
    return std::clamp(std::min(width, height) / 600.0, 0.5, 4.0);
}

plat::drawcolour grey(double level)
{
    return {level, level, level};
}

void addtext(plat::drawing& d, double x, double y, const std::string& text, double size, double xalign,
             plat::drawcolour colour, bool bold = false, double angle = 0)
{
    plat::drawshape s;
    s.istext = true;
    s.colour = colour;
    s.text = text;
    s.x = x;
    s.y = y;
    s.size = size;
    s.xalign = xalign;
    s.bold = bold;
    s.angle = angle;
    d.shapes.push_back(std::move(s));
}

plat::drawshape path(plat::drawcolour colour, double width)
{
    plat::drawshape s;
    s.colour = colour;
    s.width = width;
    return s;
}

void lineto(plat::drawshape& s, double x1, double y1, double x2, double y2)
{
    s.starts.push_back(s.xy.size() / 2);
    s.xy.insert(s.xy.end(), {x1, y1, x2, y2});
}

// A grid value as text, with the decimals its spacing needs; large values
// with as many significant digits as tell them apart.
std::string gridtext(double v, double spacing, double largest)
{
    char buf[64];
    if (std::fabs(v) < spacing * 1e-6)
        v = 0;
    if (largest >= 1e7 && spacing >= 1) {
        const int digits =
            static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(spacing))) + 1;
        std::snprintf(buf, sizeof buf, "%.*g", std::clamp(digits, 1, 17), v);
    } else {
        const int decimals = spacing >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9));
        std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 17), v);
    }
    return buf;
}

// The grid values of one axis: the graph's even ticks (twice its step)
// inside lo..hi; none (count -1) for a step of 0 or too many lines.
void gridrange(double step, double lo, double hi, double& first, double& count)
{
    first = 0;
    count = -1;
    if (!(step > 0))
        return;
    const double spacing = 2 * step;
    first = std::ceil(lo / spacing);
    count = std::floor(hi / spacing) - first;
    if (count > maxlines)
        count = -1;
}

// A line across the plot area at a device position, on the pixel grid so
// that a one-pixel line stays sharp.
double sharp(double v)
{
    return std::floor(v) + 0.5;
}

// The grid as one path, its values beside the plot area, and the zero line
// where the values cross zero (the graph's axis).
void addgrid(plat::drawing& d, const plotarea& a, double k)
{
    const double xstep = axisstep(xrange), ystep = axisstep(yrange);
    const double xlargest = std::max(std::fabs(wleft), std::fabs(wright));
    const double ylargest = std::max(std::fabs(wbottom), std::fabs(wtop));
    double xfirstline = 0, xcount = -1, yfirstline = 0, ycount = -1;
    gridrange(xstep, wleft, wright, xfirstline, xcount);
    gridrange(ystep, wbottom, wtop, yfirstline, ycount);

    plat::drawshape grid = path(grey(0.87), 1);
    for (int i = 0; i <= static_cast<int>(xcount); ++i) {
        const double x = sharp(reportx(a, (xfirstline + i) * 2 * xstep));
        lineto(grid, x, a.top, x, a.bottom);
    }
    for (int i = 0; i <= static_cast<int>(ycount); ++i) {
        const double y = sharp(reporty(a, (yfirstline + i) * 2 * ystep));
        lineto(grid, a.left, y, a.right, y);
    }
    if (!grid.xy.empty())
        d.shapes.push_back(std::move(grid));
    for (int i = 0; i <= static_cast<int>(xcount); ++i) {
        const double v = (xfirstline + i) * 2 * xstep;
        addtext(d, sharp(reportx(a, v)), a.bottom + 16 * k, gridtext(v, 2 * xstep, xlargest), 11 * k, 0.5,
                grey(0.13));
    }
    for (int i = 0; i <= static_cast<int>(ycount); ++i) {
        const double v = (yfirstline + i) * 2 * ystep;
        addtext(d, a.left - 6 * k, sharp(reporty(a, v)) + 4 * k, gridtext(v, 2 * ystep, ylargest), 11 * k, 1,
                grey(0.13));
    }
    if (wbottom < 0 && wtop > 0) {
        plat::drawshape zero = path(grey(0.55), 1);
        const double y = sharp(reporty(a, 0));
        lineto(zero, a.left, y, a.right, y);
        d.shapes.push_back(std::move(zero));
    }
}

// The curve from firstpt to lastpt as one path in the graph's curve colour,
// each value clamped three ranges beyond the view as the graph screen clamps
// it, clipped to the plot area.
void addcurve(plat::drawing& d, const plotarea& a, double k)
{
    int r = 0, g = 0, b = 0;
    curvergb(r, g, b);
    plat::drawshape c = path({r / 255.0, g / 255.0, b / 255.0}, 1.5 * k);
    c.round = true;
    c.clipped = true;
    c.clip[0] = a.left;
    c.clip[1] = a.top;
    c.clip[2] = a.right;
    c.clip[3] = a.bottom;
    const double low = ymin - 3 * yrange, high = ymax + 3 * yrange;
    c.starts.push_back(0);
    c.xy.reserve(static_cast<size_t>(lastpt - firstpt + 2) * 2);
    for (int32_t i = firstpt; i <= lastpt; ++i) {
        const double x = reportx(a, plotx[static_cast<size_t>(i)]);
        const double y = reporty(a, std::clamp(ploty[static_cast<size_t>(i)], low, high));
        c.xy.push_back(x);
        c.xy.push_back(y);
        if (i == firstpt) {  // a lone point is still seen, as a dot
            c.xy.push_back(x);
            c.xy.push_back(y);
        }
    }
    d.shapes.push_back(std::move(c));
}

// The titles: the data's name and quantity, then the date of the acquisition,
// the drift subtracted and the points shown; the two axis titles.
void addtitles(plat::drawing& d, const plotarea& a, double k)
{
    const int ch = curvesel <= 2 ? 1 : 2;
    const bool cumulated = curvesel == 2 || curvesel == 4;
    const std::string quantity = std::string("Channel ") + (ch == 1 ? "A" : "B") +
                                 (cumulated ? ", cumulated value" : ", individual value");
    std::string name, unit;
    csvabscissa(name, unit);
    const std::string shownunit = unit == "us" ? "\u00b5s" : unit == "pls" ? "pulses" : unit;
    const std::string driftunit =
        abscissakind == 2 ? "10\u207b\u2078 V\u00b7s/pulse" : "10\u207b\u2078 V\u00b7s/s";

    addtext(d, a.left, 24 * k, datatitle + " \u2014 " + quantity + "s", 15 * k, 0, grey(0.08), true);
    std::string line;
    if (const std::string when = acquiredtext(header[1]); !when.empty())
        line = "acquired " + when + "    ";
    line += "drift " + csvnumber(drift[ch] * driftpersecond()) + " \u00d7 " + driftunit + " subtracted    ";
    line += std::to_string(lastpt - firstpt + 1) + " points";
    addtext(d, a.left, 44 * k, line, 11.5 * k, 0, grey(0.25));
    addtext(d, (a.left + a.right) / 2, d.height - 14 * k, name + " [" + shownunit + "]", 12 * k, 0.5,
            grey(0.08));
    addtext(d, 20 * k, (a.top + a.bottom) / 2, quantity + " [10\u207b\u2078 V\u00b7s]", 12 * k, 0.5,
            grey(0.08), false, M_PI / 2);
}

}  // namespace

void curvergb(int& red, int& green, int& blue)
{
    // 6-bit intensities, red + 256 green + 65536 blue.
    const int32_t rgb = graphpalette[static_cast<size_t>(16 + 12)];
    red = (rgb & 63) * 255 / 63;
    green = (rgb >> 8 & 63) * 255 / 63;
    blue = (rgb >> 16 & 63) * 255 / 63;
}

plotarea reportarea(int width, int height)
{
    const double k = sizefactor(width, height);
    return {std::round(86 * k), std::round(60 * k), std::round(width - 24 * k), std::round(height - 58 * k)};
}

double reportx(const plotarea& area, double x)
{
    return area.left + (x - wleft) / (wright - wleft) * (area.right - area.left);
}

double reporty(const plotarea& area, double y)
{
    return area.bottom - (y - wbottom) / (wtop - wbottom) * (area.bottom - area.top);
}

int reportplot(int format, int width, int height, std::string& bytes, std::string& why)
{
    procname = "reportplot";
    bytes.clear();
    why.clear();
    const int32_t n = std::min(roundint(pointcount), tablelast());
    if (n <= 0) {
        why = "No data";
        return 1;
    }
    graphtables();
    buildplot(n);
    procname = "reportplot";
    if (!plottable()) {
        why = "Values too large to be plotted";
        return 1;
    }
    curvetype = curvesel == 1 || curvesel == 3 ? "IY" : "CY";
    firstpt = 0;
    lastpt = plotcount;
    viewscale();

    plat::drawing d;
    d.width = width;
    d.height = height;
    const double k = sizefactor(width, height);
    const plotarea a = reportarea(width, height);
    addgrid(d, a, k);
    addcurve(d, a, k);
    plat::drawshape frame = path(grey(0.25), 1);
    const double l = sharp(a.left), t = sharp(a.top), r = sharp(a.right), b = sharp(a.bottom);
    frame.starts.push_back(0);
    frame.xy = {l, t, r, t, r, b, l, b, l, t};
    d.shapes.push_back(std::move(frame));
    addtitles(d, a, k);

    const int kind = format == plotsvg ? plat::drawsvg : format == plotpdf ? plat::drawpdf : plat::drawpng;
    if (plat::renderdrawing(d, kind, bytes, why) != 0) {
        bytes.clear();
        return 2;
    }
    return 0;
}
