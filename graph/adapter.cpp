// The graphics adapter of the graph: the mode chosen at start-up, the colour
// and black-and-white sets with their palette, and the graphics screen put on
// in the mode and colours in force.
#include "graph/adapter.h"

#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "graph/plotverbs.h"
#include "platform/graphics.h"
#include "ui/toolkit.h"

namespace {

// Display colours of the colour set, 6-bit red, green, blue.
const int palettergb[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 43, 35}, {0, 42, 42},
                               {42, 0, 0},   {42, 0, 42},  {42, 21, 0}, {42, 42, 42},
                               {25, 25, 25}, {21, 21, 63}, {0, 63, 28}, {0, 56, 57},
                               {61, 0, 17},  {63, 21, 63}, {63, 59, 0}, {63, 63, 63}};

}  // namespace

void initgraph()
{
    procname = "initgraph";
    // The display combination: a VGA where the front end can show 640 x 480.
    graphmode = plat::grcombination() >= 8 ? "VGA" : "EGA43";
    for (int tries = 0; tries < 2; ++tries) {
        graphrows = graphmode == "VGA" ? 30 : 43;
        graphscreen = graphmode == "VGA" ? 12 : 9;
        linkerror = 0;
        try {
            gscreen(graphscreen);
            break;
        } catch (const qmxfault& f) {
            linkerror = 1;
            if (f.number != errillegal)
                break;
            graphmode = "EGA43";
        }
    }
    graphtables();
    procname = "initgraph";
    gtextscreen();
}

bool graphscreenon()
{
    procname = "graphscreenon";
    for (int tries = 0; tries < 2; ++tries) {
        graphrows = graphmode == "VGA" ? 30 : 43;
        graphscreen = graphmode == "VGA" ? 12 : 9;
        const bool shown = guard([] {
            gscreen(graphscreen);
            if (graphmode.rfind("VGA", 0) == 0 && colorbase != 0) {
                for (int k = 0; k <= 15; ++k)
                    gpalette(k, graphpalette[static_cast<size_t>(16 + k)]);
            } else {
                gpalettereset();
            }
            gtextrows(graphrows);
            gcls();
        });
        if (shown)
            return true;
        // The error trap's fallback for a mode the adapter cannot show.
        if (graphmode == "EGA43")
            break;
        graphmode = "EGA43";
    }
    gtextscreen();
    errormessage("The graphics screen cannot be shown", 0);
    return false;
}

void bwswitch()
{
    procname = "bwswitch";
    if (colorbase == 0) {
        colorbase = 16;
        if (!savedgraphmode.empty())
            graphmode = savedgraphmode;
    } else {
        colorbase = 0;
        savedgraphmode = graphmode;
        graphmode = "EGA43";
    }
}

void graphtables()
{
    procname = "graphtables";
    colorbase = 16;
    for (int i = 0; i <= 32; ++i)
        graphcolor[i] = 0;
    for (int i = 2; i <= 8; ++i)
        graphcolor[i] = 7;
    for (int i = 9; i <= 15; ++i)
        graphcolor[i] = 15;
    for (int k = 0; k <= 15; ++k)
        graphcolor[16 + k] = static_cast<int16_t>(k);
    for (int k = 0; k <= 15; ++k)
        graphpalette[16 + k] = palettergb[k][0] + 256 * palettergb[k][1] + 65536 * palettergb[k][2];
    stepmantissa.fill(0);
    stepmantissa[1] = 1;
    for (int d = 2; d <= 4; ++d)
        stepmantissa[d] = 2;
    for (int d = 5; d <= 9; ++d)
        stepmantissa[d] = 5;
    fmtavg = "##########.#";
    fmtavglong = "##.########^^^^";
    fmtavgshort = "##.##^^^^";
}
