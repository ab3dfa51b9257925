// The graph's drawing verbs on the platform's graphics screen: screen mode,
// palette, viewport and world window, patterned lines in world units,
// exclusive-or line images, and the text rows of the graphics screen. Colours
// here are physical colours 0..15; gcol() turns a logical colour of the graph
// into one through graphcolor.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Physical colour of logical colour c (0..15) in the colour set of colorbase.
int gcol(int c);

// Switches to graphics mode 12 (640 x 480) or 9 (640 x 350) and clears it;
// faults with "illegal function call" when the mode cannot be shown.
void gscreen(int mode);
// Back to the 80 x 25 text screen.
void gtextscreen();
// Display colour n (0..15) as 6-bit red + 256 green + 65536 blue; gpalettereset()
// brings back the adapter's default palette.
void gpalette(int n, int32_t rgb);
void gpalettereset();
// Text rows of the graphics screen: 80 columns by 30 or 43 rows.
void gtextrows(int rows);
// Clears the whole graphics screen to colour 0, text rows included.
void gcls();

// Plot viewport (pixels, inclusive), filled with `fill` and bordered with
// `border` when they are not negative; drawing is clipped to it.
void gview(int x1, int y1, int x2, int y2, int fill, int border);
// World window mapped onto the viewport: left, right edges; bottom, top
// edges (y grows upwards).
void gwindow(double left, double bottom, double right, double top);
// Line in world units with a 16-bit pattern (bit 15 first), clipped.
void gline(double x1, double y1, double x2, double y2, int color, uint16_t pattern = 0xFFFF);
// The rectangle of pixels between two world points, clipped to the screen,
// as the PC kept it: bytes 0-1 the width, 2-3 the height (little endian),
// then one byte a pixel, row by row from the top.
void gget(double x1, double y1, double x2, double y2, std::vector<uint8_t>& image);
// Puts an image by exclusive-or with its lower left pixel at the world point;
// what lies outside the viewport is left out.
void gputxor(double x, double y, const std::vector<uint8_t>& image);

// Text at (row, col) of the graphics screen in a physical colour, on black.
void gprint(int row, int col, std::string_view text, int color);

// Reading back, for tests and screenshots.
std::string gtextrow(int row);
