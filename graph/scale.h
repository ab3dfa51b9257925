// The graph's scaling: the plot arrays built from the data set, the view's
// world window, the axes with their ticks and grid.
#pragma once
#include <cstdint>
#include <string>

// Builds plotx, ploty, plotdirection and plotdrift for curvesel from the
// data set; plotcount is -1 after a memory shortage.
void inputcurve();

// The plot arrays of inputcurve for points 0..n alone, with no memory check
// and no message: what the report plot draws from, off the graph screen.
void buildplot(int32_t n);

// Scales the view from firstpt, lastpt and curvetype: ranges, world window,
// marker bases; sets the viewport, captures the marker line images and
// calibrates repeatwindow.
void initwincur();

// The scaling part of initwincur alone, without any drawing.
void viewscale();

// Axes, ticks, grid and the step labels, in physical colours.
void axisgrid(int axiscolor, int gridcolor);

// Tick step of a range: 10^E * stepmantissa(D) / 10 for the leading digit D
// and order E of the range's integer part; 0 for a range below 1.
double axisstep(double range);

// Whether the plot arrays can be drawn at all: every value finite, the whole
// vertical range finite and the abscissae well inside 32 bits.
bool plottable();

// Whether a graph option ("YES", "NO") has the value, trailing blanks ignored.
bool optionis(const std::string& option, const char* value);

// The plot viewport of graphmode, filled with `fill` and bordered with
// `border` (physical colours; negative leaves that out).
void graphviewport(int fill, int border);
