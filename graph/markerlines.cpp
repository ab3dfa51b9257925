// The four line images of the markers and zoom cursors: captured once per
// view from lines drawn at the left and bottom of the plot, then put by
// exclusive-or wherever a marker or cursor stands, the active one solid.
#include "graph/markerlines.h"

#include <algorithm>

#include "core/globals.h"
#include "graph/plotverbs.h"

namespace {

enum { solidv = 0, dashedv = 1, solidh = 2, dashedh = 3 };

// Upper end of a vertical line and right end of a horizontal one, in world
// units; the lower and left ends are vmarkerbase and hmarkerbase.
double vtop()
{
    return ymax + 1 + 0.05 * yrange;
}

double hend()
{
    return xlast + 1 + 0.03 * xrange;
}

// Abscissa of marker m (0 A, 1 B) in marker mode, of cursor m in zoom mode.
double markerx(int m, int mode)
{
    if (mode != 0)
        return m == 0 ? zooma[0] : zoomb[0];
    const int32_t i = m == 0 ? markera : markerb;
    return plotx[static_cast<size_t>(std::clamp(i, 0, std::max(0, plotcount)))];
}

}  // namespace

void putvertical(int m, int mode)
{
    gputxor(markerx(m, mode), vmarkerbase, markerimage[m == activemarker ? solidv : dashedv]);
}

void puthorizontal(int m)
{
    gputxor(hmarkerbase, m == 0 ? zooma[1] : zoomb[1], markerimage[m == activemarker ? solidh : dashedh]);
}

void capturemarkers()
{
    procname = "capturemarkers";
    const int white = gcol(15), cyan = gcol(11);
    const double x = xfirst, y = ymin;
    gline(x, vmarkerbase, x, vtop(), white);
    gget(x, vmarkerbase, x, vtop(), markerimage[solidv]);
    gputxor(x, vmarkerbase, markerimage[solidv]);
    gline(x, vmarkerbase, x, vtop(), cyan, 0x0FFF);
    gget(x, vmarkerbase, x, vtop(), markerimage[dashedv]);
    gputxor(x, vmarkerbase, markerimage[dashedv]);
    gline(hmarkerbase, y, hend(), y, white);
    gget(hmarkerbase, y, hend(), y, markerimage[solidh]);
    gputxor(hmarkerbase, y, markerimage[solidh]);
    gline(hmarkerbase, y, hend(), y, cyan, 0xFFF0);
    gget(hmarkerbase, y, hend(), y, markerimage[dashedh]);
    gputxor(hmarkerbase, y, markerimage[dashedh]);
}

void togglemarkerlines()
{
    putvertical(0, 0);
    putvertical(1, 0);
}
