// The curve: a polyline through the shown points, each value clamped to
// three ranges beyond the view so that a far point still leaves the plot in
// its own direction; and the optional cross on every point.
#include "graph/curve.h"

#include <algorithm>

#include "core/globals.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"

void curve(int color)
{
    procname = "curve";
    const double low = ymin - 3 * yrange, high = ymax + 3 * yrange;
    double x0 = plotx[static_cast<size_t>(firstpt)];
    double y0 = std::clamp(ploty[static_cast<size_t>(firstpt)], low, high);
    gline(x0, y0, x0, y0, color);  // the first point, seen even when it is alone
    for (int32_t i = firstpt + 1; i <= lastpt; ++i) {
        const double x1 = plotx[static_cast<size_t>(i)];
        const double y1 = std::clamp(ploty[static_cast<size_t>(i)], low, high);
        gline(x0, y0, x1, y1, color);
        x0 = x1;
        y0 = y1;
    }
    drawcross(color);
}

void drawcross(int color)
{
    procname = "drawcross";
    if (!optionis(showcross, "YES"))
        return;
    const double dx = xrange / 200.0, dy = yrange / 150;
    for (int32_t i = firstpt; i <= lastpt; ++i) {
        const double x = plotx[static_cast<size_t>(i)], y = ploty[static_cast<size_t>(i)];
        gline(x - dx, y + dy, x + dx, y - dy, color);
        gline(x - dx, y - dy, x + dx, y + dy, color);
    }
}
