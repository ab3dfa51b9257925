// The report plot: one quantity of the data set drawn with cairo as a PNG,
// SVG or PDF file for a report, from the graph screen's own plot arrays,
// drift correction and scaling.
#pragma once
#include <string>

// What the plot is written as.
constexpr int plotpng = 1, plotsvg = 2, plotpdf = 3;

// The smallest and largest side of a plot (pixels for PNG, points for SVG
// and PDF).
constexpr int plotminside = 200, plotmaxside = 8000;

// Where the plot area lies in a picture of width x height, in device units
// with y downwards: the world window of the view maps onto it.
struct plotarea {
    double left, top, right, bottom;
};
plotarea reportarea(int width, int height);

// Device position of a world point of the view (wleft .. wtop after
// reportplot) inside area.
double reportx(const plotarea& area, double x);
double reporty(const plotarea& area, double y);

// Draws curvesel (1 individual A, 2 cumulated A, 3 individual B, 4 cumulated
// B) of the data set in memory, the points and vertical range the graph
// screen opens with, into bytes as a file of kind format. Leaves the plot
// arrays and the view (firstpt .. wtop) as drawn. 0 drawn; 1 nothing to plot
// (no data, or values too large to be plotted), with why; 2 cairo failed.
int reportplot(int format, int width, int height, std::string& bytes, std::string& why);

// The curve's colour as 8-bit red, green and blue: the graph screen's curve
// colour (logical colour 12 of its palette).
void curvergb(int& red, int& green, int& blue);
