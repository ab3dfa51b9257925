// The "Data display" dialog, the graph screen's two key loops (browsing and
// the menu bar), the menu bar itself, and the key reading of the graph:
// every key becomes one code page 437 letter, arrows speed up when held.
#include "graph/menu.h"

#include <cctype>
#include <string>

#include "acquisition/arrange.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "graph/curve.h"
#include "graph/drift.h"
#include "graph/gfx.h"
#include "graph/marker.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "instrument/fastmode.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// Key letter of a two-character key's scan code.
int scanletter(int scan)
{
    switch (scan) {
    case 72: return 0xc1;  // Up
    case 80: return 0xc2;  // Down
    case 75: return 0xae;  // Left
    case 77: return 0xaf;  // Right
    case 73: return 0xd0;  // PgUp
    case 81: return 0xd2;  // PgDn
    case 71: return 0xca;  // Home
    case 79: return 0xcb;  // End
    default: return scan & 0xff;
    }
}

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

void keyrepeat(int scan, double t)
{
    if (scan != lastscan || t - lastkeytime > repeatwindow)
        arrowstep = 1;
    else
        arrowstep = static_cast<int16_t>(std::min(arrowstep + 2, 100));
    lastscan = static_cast<int16_t>(scan);
    lastkeytime = static_cast<float>(t);
}

int choiceinmenu(std::string_view allowed, bool keeptyped)
{
    procname = "choiceinmenu";
    for (;;) {
        int key = readkeycode();
        // Keys that piled up while the picture was drawn are dropped, so a
        // held arrow never runs ahead of the marker.
        if (!keeptyped)
            clearinkey();
        int letter;
        if (key == keyenter)
            letter = 0x87;
        else if (key == keyesc)
            letter = '~';
        else if (key >= 1000) {
            keyrepeat(key - 1000, plat::timer());
            letter = scanletter(key - 1000);
        } else
            letter = key & 0xff;
        for (size_t i = 0; i < allowed.size(); ++i)
            if (upper(static_cast<unsigned char>(allowed[i])) == upper(letter))
                return static_cast<int>(i) + 1;
    }
}

// ---- the Data display dialog ----

namespace {

struct graphitem {
    int row;
    const char* label;
    const char* text;
};
const graphitem items[6] = {
    {0, "", ""},
    {14, " 1 ", " Individual values channel A "},
    {15, " 2 ", " Cumulated values  channel A "},
    {16, " 3 ", " Individual values channel B "},
    {17, " 4 ", " Cumulated values  channel B "},
    {18, " 5 ", " Rearrange the data          "},
};

// Whether the data set is the microsecond data of a fast-mode run made with
// the fast-mode settings now in force (its header line 7 names them): the
// arrangement interleaves by those settings, in place, once.
bool fastdataset()
{
    const std::string now = fastheaderline(0);  // empty outside fast mode
    const size_t tail = std::string(" Not arr.").size();
    return now.size() > tail && abscissaus == 1 && abscissakind == 1 &&
           header[7].compare(0, now.size() - tail, now, 0, now.size() - tail) == 0;
}

bool offered(int item)
{
    const bool a = header[3].find("OFF") == std::string::npos;
    const bool b = header[4].find("OFF") == std::string::npos;
    switch (item) {
    case 1:
    case 2: return a;
    case 3:
    case 4: return b;
    case 5: return fastdataset();
    default: return false;
    }
}

void drawitems(int selected)
{
    for (int i = 1; i <= 5; ++i) {
        if (!offered(i))
            continue;
        const int bg = i == selected ? 0 : 7;
        color(15, bg);
        writeat(items[i].row, 20, items[i].label);
        if (i == selected)
            color(7, 0);
        else
            color(8, 7);
        writeat(items[i].row, 23, items[i].text);
    }
}

void drawbuttons(int focus)
{
    color(focus == 0 ? 15 : 8, 7);
    writeat(20, 23, "< OK >");
    color(focus == 1 ? 15 : 8, 7);
    writeat(20, 39, "< Cancel >");
}

void drawdialog(int selected, int focus)
{
    drawcadre(10, 21, 10, 60, 0, 7, 1);
    color(0, 7);
    writeat(11, 30, "Data display");
    drawitems(selected);
    drawbuttons(focus);
}

// The next offered item after `from` in direction dir, wrapping round.
int nextitem(int from, int dir)
{
    int i = from;
    for (int n = 0; n < 5; ++n) {
        i += dir;
        if (i > 5)
            i = 1;
        if (i < 1)
            i = 5;
        if (offered(i))
            return i;
    }
    return from;
}

// Opens the graph for item `item`; false when the dialog must close.
bool opengraph(int item)
{
    if (roundint(pointcount) <= 0) {
        errormessage("No data", 0);
        return false;
    }
    curvesel = static_cast<int16_t>(item);
    inputcurve();
    if (plotcount < 0)
        return false;
    if (!plottable()) {
        errormessage("Values too large to be plotted", 0);
        return true;
    }
    curvetype = item == 1 || item == 3 ? "IY" : "CY";
    qmxgraph();
    gtextscreen();
    color(0, 1);
    clearscreen();
    return true;
}

}  // namespace

void maingraph()
{
    procname = "maingraph";
    int selected = offered(1) ? 1 : 3;
    int focus = 0;
    bool full = true;
    for (;;) {
        if (full) {
            focus = 0;
            drawdialog(selected, focus);
            full = false;
        }
        const int k = readkeycode();
        procname = "maingraph";
        if (k == keytab || k == keyshifttab) {
            focus = 1 - focus;
            drawbuttons(focus);
        } else if (k == keydown || k == keyup) {
            selected = nextitem(selected, k == keydown ? 1 : -1);
            drawitems(selected);
        } else if (k >= '1' && k <= '4') {
            const int item = k - '0';
            if (offered(item)) {
                selected = item;
                drawitems(selected);
                if (!opengraph(selected))
                    return;
                full = true;
            } else {
                drawitems(selected);
            }
        } else if (k == '5') {
            if (offered(5)) {
                selected = 5;
                drawitems(selected);
                arrangedata();
                full = true;
            } else {
                drawitems(selected);
            }
        } else if (k == keyenter) {
            if (selected == 5) {
                if (offered(5))
                    arrangedata();
                else
                    errormessage("This option is not available for this trigger mode", 1);
                full = true;
            } else if (focus == 0) {
                if (!opengraph(selected))
                    return;
                full = true;
            } else {
                return;
            }
        } else if (k == keyesc) {
            return;
        }
    }
}

// ---- the graph screen ----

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

void menugraph()
{
    procname = "menugraph";
    guard([] {
        gwrite(1, 1, std::string(79, ' '), 2);
        struct piece {
            int col;
            const char *before, *hot, *after;
        };
        const piece bar[8] = {{1, "E", "X", "it"},     {7, "", "M", "arker"}, {15, "", "Z", "oom"},
                              {21, "", "D", "rift"},   {28, "C", "r", "oss"}, {35, "", "G", "rid"},
                              {41, "", "B", "-W/Col"}, {74, "", "C", "ancel"}};
        for (const piece& p : bar) {
            const int len = static_cast<int>(std::string(p.before).size());
            gwrite(1, p.col, p.before, 2);
            gwrite(1, p.col + len, p.hot, 10);
            gwrite(1, p.col + len + 1, p.after, 2);
        }
        if (markerson != 0) {
            gwrite(1, 50, "A", 10);
            gwrite(1, 51, "verage", 2);
        }
    });
}

namespace {

void menuprompt()
{
    gwrite(graphrows, 33, "                         Press ", 2);
    gwrite(graphrows, 64, "\x1b\xd9", 10);
    gwrite(graphrows, 66, " for the Menu.", 2);
}

// The picture without rescaling: plot area, axes, grid, curve and crosses.
void redrawplot()
{
    graphviewport(gcol(1), gcol(11));
    gwindow(wleft, wbottom, wright, wtop);
    axisgrid(gcol(15), gcol(8));
    curve(gcol(12));
}

void fullredraw()
{
    gcls();
    initwincur();
    text();
}

}  // namespace

void qmxgraph()
{
    procname = "qmxgraph";
    if (!graphscreenon())
        return;
    firstpt = 0;
    lastpt = plotcount;
    prevfirst = prevlast = 0;
    arrowstep = 1;
    clampmarkers();
    bool menuopen = false;
    bool zoomagain = false;
    bool markerswereon = false;
    enum { full, plot, rows, browse, menu, quit } next = full;
    while (next != quit) {
        procname = "qmxgraph";
        if (next == full) {
            guard(fullredraw);
            next = plot;
        }
        if (next == plot) {
            guard(redrawplot);
            next = rows;
        }
        if (next == rows && zoomagain) {
            // A new view from zoom mode: the markers at their new places
            // and straight back into zoom mode.
            setresetmarker(1);
            menuzoom();
            int result = 0;
            zoomsel(result);
            if (result == 1) {
                next = full;
                continue;
            }
            zoomagain = false;
            if (!markerswereon)
                setresetmarker(0);
            next = menu;
        }
        if (next == rows) {
            if (menuopen) {
                if (markerson != 0)
                    setresetmarker(1);
                else
                    guard([] { gwrite(graphrows, 33, std::string(47, ' '), 15); });
                next = menu;
            } else {
                guard(menuprompt);
                firsttextline();
                next = browse;
            }
        }
        if (next == browse) {
            const int k = choiceinmenu("/\x87~ \xae\xaf\xc1\xc2");
            procname = "qmxgraph";
            if (k == 1 || k == 2) {
                if (markerson != 0 && avgshown == 0)
                    guard([] { gwrite(graphrows, 33, markerprompt, 12); });
                else if (markerson == 0)
                    guard([] { gwrite(graphrows, 33, std::string(47, ' '), 15); });
                menuopen = true;
                next = menu;
            } else if (k == 3) {
                next = quit;
            } else {
                movemarker(k, 0);
            }
            continue;
        }
        // The menu loop.
        menugraph();
        const int k = choiceinmenu("/\x87~XMZDrAGBC \xae\xaf\xc1\xc2");
        procname = "qmxgraph";
        switch (k) {
        case 3:
        case 12:  // ESC, Cancel
            menuopen = false;
            if (avgshown == 0)
                guard(menuprompt);
            firsttextline();
            next = browse;
            break;
        case 4: next = quit; break;  // X
        case 5: setresetmarker(markerson != 0 ? 0 : 1); break;
        case 9:
            if (markerson != 0)
                graphaverage();
            break;
        case 6: {  // Zoom
            markerswereon = markerson != 0;
            if (markerson == 0)
                setresetmarker(1);
            menuzoom();
            int result = 0;
            zoomsel(result);
            if (result == 1) {
                zoomagain = true;
                next = full;
            } else if (!markerswereon) {
                setresetmarker(0);
            }
            break;
        }
        case 7: {  // Drift
            const bool wereon = markerson != 0;
            menudrift();
            int dk = choiceinmenu("0123456789+-~CMA", true);  // a typed rate's first character
            int result = 0;
            driftsel(dk, result);
            if (!wereon && markerson != 0)
                setresetmarker(0);
            if (plotcount < 0)
                next = quit;  // no memory left for the rebuilt curve
            else if (result == 1)
                next = full;
            break;
        }
        case 8:  // Cross
            if (optionis(showcross, "YES")) {
                showcross = "NO";
                next = plot;
            } else {
                showcross = "YES";
                // The crosses go under the marker lines, never over them:
                // a marker line removed later must find the pixels it left.
                const bool on = markerson != 0;
                if (on)
                    guard(togglemarkerlines);
                drawcross(gcol(12));
                if (on)
                    guard(togglemarkerlines);
            }
            break;
        case 10:  // Grid
            showgrid = optionis(showgrid, "YES") ? "NO" : "YES";
            next = plot;
            break;
        case 11:  // Black and white or colour
            bwswitch();
            next = graphscreenon() ? full : quit;
            break;
        case 13:
        case 14:
        case 15:
        case 16:
        case 17: movemarker(k - 9, 0); break;
        default: break;
        }
    }
    markerson = 0;
    avgshown = 0;
}
