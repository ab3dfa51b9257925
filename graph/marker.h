// Markers, zoom cursors and the average between the markers on the graph
// screen. Every marker and cursor line is one of the four line images of
// graph/markerlines.h.
#pragma once
#include <cstdint>
#include <string>

// 1 shows both markers, anything else hides them.
void setresetmarker(int onoff);

// One movement key (4 SPACE, 5 Left, 6 Right, 7 Up, 8 Down, 9 PgUp, 10 PgDn)
// for the markers (mode 0) or the zoom cursors (mode nonzero).
void movemarker(int key, int mode);

// Starts zoom mode: cursors at the markers, their lines and the zoom bar.
void menuzoom();

// The zoom key loop; result 1 when a new view was set, 0 when zoom mode
// was left.
void zoomsel(int& result);

// The limits of a new view from the cursors: firstpt the last point at or
// left of the left cursor, lastpt the first at or right of the right one.
void zoomscan();

// Mean and deviation of the plotted values between the markers, shown on
// the last row.
void graphaverage();

// The sums of an average over lo..hi of the plotted values: avgcount,
// avgsum, avgsumsq, avgmean and avgstd; false when the abscissa steps are
// not all equal.
bool averagesums(int32_t lo, int32_t hi);

// The bottom-row line of the last average.
std::string averagetext(bool equidistant);

// A marker's or cursor's value field: abscissa ";" value.
std::string markerfield(double x, double y);

// Brings marker indices kept from an earlier view into firstpt..lastpt
// (0 stays 0: not placed yet).
void clampmarkers();

// The prompt of the bottom row while the markers are shown.
extern const char* const markerprompt;
