// The trigger counter: the instrument's count of triggers (RCT), read when
// the dialog opens and again on Read.
#include "instrument/trigcount.h"

#include <string>

#include "core/globals.h"
#include "link/transport.h"
#include "ui/toolkit.h"

void comrct()
{
    procname = "comrct";
    savescreen(1);
    if (linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        restorescreen(1);
        return;
    }
    drawcadre(13, 18, 12, 47, 0, 7, 2);
    int focus = 1;  // 1 Read, 2 Exit
    std::string counter;
    auto read = [&] { readqmx("RCT", counter); };
    auto draw = [&] {
        // The reply as it came, in ten columns; a longer one is cut at the
        // frame so that it cannot run into the next rows.
        std::string shown = counter;
        if (shown.size() < 10)
            shown.append(10 - shown.size(), ' ');
        if (shown.size() > 12)
            shown.resize(12);
        color(0, 7);
        writeat(15, 17, "Trigger counter : " + shown);
        const int readbg = focus == 1 ? 8 : 7, exitbg = focus == 2 ? 8 : 7;
        color(focus == 1 ? 7 : 8, readbg);
        writeat(17, 18, "< Read >");
        color(15, readbg);
        writeat(17, 20, "R");
        color(focus == 2 ? 7 : 8, exitbg);
        writeat(17, 34, "< Exit >");
        color(15, exitbg);
        writeat(17, 37, "x");
    };
    read();
    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keytab || k == keyshifttab) {
            focus = 3 - focus;
        } else if ((k == keyenter && focus == 1) || k == 'R' || k == 'r') {
            read();
        } else if (k == keyenter || k == keyesc || k == 'X' || k == 'x') {
            break;
        } else {
            continue;
        }
        draw();
    }
    restorescreen(1);
}
