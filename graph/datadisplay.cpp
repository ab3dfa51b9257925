// The "Data display" dialog: the curves the data set has (individual or
// cumulated values of each channel that was on) and, for fast-mode data made
// with the settings in force, their rearrangement; a chosen curve opens the graph.
#include "graph/datadisplay.h"

#include <string>

#include "acquisition/arrange.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/recovery.h"
#include "graph/menu.h"
#include "graph/plotverbs.h"
#include "graph/scale.h"
#include "instrument/fastmode.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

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
                guard([] { recoverysync(); });
                full = true;
            } else {
                drawitems(selected);
            }
        } else if (k == keyenter) {
            if (selected == 5) {
                if (offered(5)) {
                    arrangedata();
                    guard([] { recoverysync(); });
                } else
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
