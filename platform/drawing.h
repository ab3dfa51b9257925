// Pictures for files: a picture described as lines and texts in device units
// (y downwards) and turned into a PNG, SVG or PDF file by cairo in the module
// qmxdraw.so, loaded only when a picture is rendered, since cairo brings
// X11 with it and a start in the terminal maps neither.
#pragma once
#include <string>
#include <vector>

namespace plat {

// What a picture is written as.
constexpr int drawpng = 1, drawsvg = 2, drawpdf = 3;

struct drawcolour {
    double r = 0, g = 0, b = 0;  // 0..1
};

// One shape: a path stroked once (its sub-paths each start with a move), or
// one text.
struct drawshape {
    bool istext = false;
    drawcolour colour;
    // A path: points x0, y0, x1, y1 ... and where each sub-path starts (an
    // index into the points, counted in points).
    std::vector<double> xy;
    std::vector<size_t> starts;
    double width = 1;    // line width
    bool round = false;  // round caps and joins, else butt and mitre
    bool clipped = false;
    double clip[4] = {0, 0, 0, 0};  // left, top, right, bottom when clipped
    // A text: UTF-8, its reference point at (x, y) on the baseline, xalign
    // 0 left, 0.5 centre, 1 right of it, turned by angle (radians,
    // anticlockwise), in a sans-serif face of size units.
    std::string text;
    double x = 0, y = 0, size = 10, xalign = 0, angle = 0;
    bool bold = false;
};

struct drawing {
    int width = 0, height = 0;  // pixels for PNG, points for SVG and PDF
    drawcolour background{1, 1, 1};
    std::vector<drawshape> shapes;  // drawn in order
};

// The picture as the bytes of a file of kind format (drawpng, drawsvg,
// drawpdf). 0 drawn; else nonzero with why (the module cannot be loaded,
// cairo failed).
int renderdrawing(const drawing& d, int format, std::string& bytes, std::string& why);

// Where qmxdraw.so is looked for, for a program that is not beside it (the
// tests); empty: beside the executable, then PREFIX/lib/qmxdesk/draw.
void drawmodule(const std::string& path);

}  // namespace plat
