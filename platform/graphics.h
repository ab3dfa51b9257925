// The 16-colour graphics screen: one indexed framebuffer (a byte a pixel) with
// a palette of 6-bit intensities, drawn with the verbs of the old PC: screen
// mode, palette, view and window, line with a 16-bit pattern, circle arc,
// paint, draw, get and put by exclusive-or, and text rows at row/column.
// Pixels are 0-based with y downwards; text rows and columns are 1-based.
// The text pages of screen.h are kept while a graphics mode is shown.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// Screen modes, numbered as the old PC numbered them.
constexpr int grtextmode = 0;  // the 80 x 25 text screen
constexpr int grega = 9;       // 640 x 350, 16 colours, 80 x 25 text rows of 8 x 14
constexpr int grvga = 12;      // 640 x 480, 16 colours, 80 x 30 text rows of 8 x 16

// Display combination query: the active display code as the video BIOS gave
// it, 8 (VGA colour) where the front end can show 640 x 480, 4 (EGA colour)
// where it can show only 640 x 350, 0 where it can show no graphics at all.
int grcombination();

// Switches to a mode and clears it to colour 0 with the default palette, the
// whole screen as viewport, pixel coordinates and the mode's text rows.
// Mode 0 shows the text screen again. Returns 0, or 5 (illegal function
// call) when the mode is unknown or the front end cannot show it; the mode
// in force then stays.
int grscreen(int mode);
int grmode();
int grwidthpx();   // 640, or 0 in the text mode
int grheightpx();  // 480 or 350, or 0 in the text mode

// Text grid of the graphics screen: 80 columns x `rows` rows; glyphs are
// 8 x (screen height / rows): 30 (8 x 16) or 60 (8 x 8) in the VGA mode,
// 25 (8 x 14) or 43 (8 x 8, the last 6 pixel rows unused) in the EGA mode.
// Returns 0, or 5 for a grid the mode does not have.
int grwidth(int rows);
int grrows();

// Palette: colour `index` (0..15) shows as red + 256 * green + 65536 * blue,
// each an intensity 0..63. grpalreset() loads the default 16 colours.
void grpalette(int index, long rgb);
void grpalreset();
long grpalcolor(int index);

// Clears the whole screen to colour 0; the text rows become blank.
void grcls();

// Viewport: the rectangle of screen pixels (corners included) that drawing
// is clipped to, filled with `fill` and framed just outside with `border`
// when those are 0..15. Coordinates of the drawing verbs stay screen pixels
// (or the world window below). grviewreset() makes the whole screen the
// viewport again.
void grview(int x1, int y1, int x2, int y2, int fill = -1, int border = -1);
void grviewreset();

// World window: (left, bottom) to (right, top) map onto the viewport's edges,
// y growing upwards; from then on every coordinate a verb takes is a world
// coordinate, until grscreen goes back to screen pixels.
void grwindow(double left, double bottom, double right, double top);

// The point a world (or pixel) coordinate lands on, in screen pixels.
int grphysx(double x);
int grphysy(double y);

// A pixel, and the colour of a pixel (-1 outside the viewport).
void grpset(double x, double y, int color);
int grpoint(double x, double y);

// Line from (x1, y1) to (x2, y2). `pattern` is read from bit 15 down, one
// bit a pixel from the first end on, and repeats: a set bit draws, a clear
// bit leaves the pixel as it was (0x0FFF: 4 left, 12 drawn).
void grline(double x1, double y1, double x2, double y2, int color, int pattern = 0xFFFF);
// Rectangle with the two corners given, outlined or filled.
void grbox(double x1, double y1, double x2, double y2, int color, bool filled = false);

// Circle or arc round (x, y) of radius r (in x units). Angles are radians
// anticlockwise from the right, 0..2 pi; the arc runs from `start` to `end`.
// `aspect` is the height-to-width ratio of the shape on screen; a negative
// aspect takes the mode's own one, so that the shape is round on a 4:3 screen
// (350/640 * 4/3 in the EGA mode, 1 in the VGA mode). With an aspect above
// 1, r is the vertical radius.
void grcircle(double x, double y, double r, int color, double start = 0, double end = 6.283185307179586,
              double aspect = -1);

// Flood fill from (x, y) with `fill`, over every pixel that can be reached in
// the four straight directions without crossing a pixel of colour `border`
// (a diagonal step of a border holds). Nothing happens when (x, y) is itself
// of the border colour or outside the viewport.
void grpaint(double x, double y, int fill, int border);

// Vector drawing commands, upper or lower case, blanks and ";" ignored, n
// defaulting to 1 (pixels times the scale / 4), in screen pixels from the last
// point drawn:
//   U n, D n, L n, R n   up, down, left, right
//   E n, F n, G n, H n   up-right, down-right, down-left, up-left
//   M x,y                to the point (x, y); with a sign before x, by that offset
//   B                    prefix: the next move lifts the pen (moves, draws nothing)
//   N                    prefix: the next move draws and returns to where it started
//   C n                  colour;  S n  scale in quarter pixels (4 = 1:1)
//   P f,b                flood fill at the point with colour f bounded by colour b
// Colour and scale keep their values from one call to the next.
void grdraw(std::string_view commands);

// Images: a rectangle captured with grget and drawn back with grput.
struct grimage {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // w * h colours, row by row from the top
};
enum grputmode { grxor = 0, grpsetmode = 1 };
// Captures the rectangle with the corners given (pixels outside the screen
// read as 0).
grimage grget(double x1, double y1, double x2, double y2);
// Draws `img` with its top-left corner at (x, y), or with its bottom-left
// corner there while a world window is set (y growing upwards); exclusive-or
// by default, so that putting an image twice restores every pixel. Clipped
// to the viewport.
void grput(double x, double y, const grimage& img, grputmode mode = grxor);

// Text on the graphics screen. The cursor is a text row and column;
// grprint draws the characters (code page 437) at the cursor in the current
// colour on colour 0 and moves on; text past column 80 continues on the next
// row, nothing past the last row is written.
void grlocate(int row, int col);
void grcolor(int fg);
void grprint(std::string_view text);
int grcsrcol();
// The characters of a text row as printed (blanks where nothing was), for
// tests and for the front ends.
std::string grtext(int row);

// Reading pixels back in screen coordinates (for tests): the colour index, -1
// outside the screen.
int grpixel(int x, int y);

// Writes the screen the operator sees now, text or graphics, as a 16-colour
// PNG (the text screen with 8 x 16 glyphs). Returns 0, or an error number with
// a reason in grsnapreason() when the glyphs or the file failed.
int grsnapshot(const std::string& path);
const std::string& grsnapreason();

// Where the front ends' screenshot key writes its PNG (a folder ending in
// "/", or empty for the working folder), and the file it wrote last.
void grsnapfolder(const std::string& folder);
// The same, read from `folder` each time the key is pressed (the program's
// data folder, which the operator may change meanwhile).
void grsnapfollow(const std::string* folder);
const std::string& grlastsnap();

// Why glyphs could not be loaded (naming the missing package), or empty.
const std::string& grfontreason();

// Tests: makes the front end able to show at most `lines` pixel rows (480
// both modes, 350 only the EGA mode, 0 none); -1 gives the front end's own.
void grcapacity(int lines);

}  // namespace plat
