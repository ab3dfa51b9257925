// The graph screen: the browsing key loop (markers on the arrows, ENTER or
// "/" for the menu), the menu bar's key loop that opens markers, zoom,
// drift, crosses, grid and black-and-white, and the menu bar itself.
#include "graph/menu.h"

#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/curve.h"
#include "graph/drift.h"
#include "graph/keys.h"
#include "graph/marker.h"
#include "graph/markerlines.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "graph/textrows.h"

// Row 1 is blanked before the bar is drawn because firsttextline writes to the same row. The menu
// loop calls this again on every pass, which also lets the Average entry come and go with the
// markers.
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
        // The hot letter is one character, so the rest of the word starts one column after it. For
        // "Exit", p.before has length 1, which puts the X in column 2 and "it" in column 3.
        for (const piece& p : bar) {
            const int len = static_cast<int>(std::string(p.before).size());
            gwrite(1, p.col, p.before, 2);
            gwrite(1, p.col + len, p.hot, 10);
            gwrite(1, p.col + len + 1, p.after, 2);
        }
        // The key A is accepted by the menu loop even while this entry is hidden; the loop tests
        // markerson again before it averages.
        if (markerson != 0) {
            gwrite(1, 50, "A", 10);
            gwrite(1, 51, "verage", 2);
        }
    });
}

namespace {

// The text ends in column 79, and its leading blanks wipe the marker prompt or average that stood
// on the bottom row.
void menuprompt()
{
    gwrite(graphrows, 33, "                         Press ", 2);
    gwrite(graphrows, 64, "\x1b\xd9", 10);
    gwrite(graphrows, 66, " for the Menu.", 2);
}

// The picture without rescaling: plot area, axes, grid, curve and crosses.
void redrawplot()
{
    // Filling the viewport wipes the old picture with any marker lines on it, so the caller has to
    // put those back. The curve comes last and therefore lies over axes and grid.
    graphviewport(gcol(1), gcol(11));
    gwindow(wleft, wbottom, wright, wtop);
    axisgrid(gcol(15), gcol(8));
    curve(gcol(12));
}

// initwincur must run before text, which prints the limits that viewscale has just worked out.
void fullredraw()
{
    gcls();
    initwincur();
    text();
}

}  // namespace

// The loop is a state machine. Its tests stand in drawing order, so one pass that starts at full
// goes on through plot and rows to browse or menu without returning to the top.
void qmxgraph()
{
    procname = "qmxgraph";
    if (!graphscreenon())
        return;
    // plotcount is the index of the last point, not a length, so the view starts as the whole
    // curve. clampmarkers needs both limits set first.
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
        // The functions called from the loop store their own names in procname, so it is set again
        // here and after a key is read.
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
            // zoomagain stays set, so after the redraw this branch is entered again; zooming can
            // go on until zoomsel gives 0.
            if (result == 1) {
                next = full;
                continue;
            }
            zoomagain = false;
            // markerswereon dates from the moment Zoom was chosen in the menu, so markers switched
            // on just for zooming disappear again.
            if (!markerswereon)
                setresetmarker(0);
            next = menu;
        }
        if (next == rows) {
            // menuopen outlives a redraw: after Grid or Drift the operator is back in the menu.
            // The redraw has erased the marker lines, hence setresetmarker(1).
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
                // With markers on and an average on show neither branch writes, so the average
                // stays on the bottom row.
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
        // The result is the key's position in this string, counted from 1: X is 4 and C is 12.
        // Adding or moving a key shifts the case numbers below.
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
            // The zoom cursors start at the markers, so the markers are switched on first.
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
            // inputcurve leaves plotcount at -1 after a memory shortage and has already gone back
            // to the text screen. This is tested before result so that no redraw is tried.
            if (plotcount < 0)
                next = quit;  // no memory left for the rebuilt curve
            else if (result == 1)
                next = full;
            break;
        }
        case 8:  // Cross
            if (optionis(showcross, "YES")) {
                showcross = "NO";
                // Crosses cannot be lifted off the picture singly, so switching them off redraws
                // the plot; the scaling stays as it is.
                next = plot;
            } else {
                showcross = "YES";
                // The crosses go under the marker lines, never over them:
                // a marker line removed later must find the pixels it left.
                const bool on = markerson != 0;
                // A pixel of colour 1 under a line pixel of 15 shows 14. If a cross painted it 12
                // in that state, taking the line off would leave 3.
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
        // The movement keys sit at 13 to 17 here but at 4 to 8 in the browsing string, and
        // movemarker expects the latter: 13 - 9 = 4 is SPACE.
        case 17: movemarker(k - 9, 0); break;
        default: break;
        }
    }
    // A new entry draws no marker lines at first, so a flag left set would disagree with the
    // screen.
    markerson = 0;
    avgshown = 0;
}
