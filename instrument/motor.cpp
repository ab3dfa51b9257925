// The motor dialog: STOP, AUTOMATIC, START + or START -, sent as MOT when
// the operator confirms; motoritem keeps the choice for the next opening.
// The main menu, the trigger mode dialog and the run's Ready and running
// states open it.
#include "instrument/motor.h"

#include "core/globals.h"
#include "link/transport.h"
#include "ui/toolkit.h"

namespace {

const char* const motortext[5] = {"", " STOP      ", " AUTOMATIC ", " START +   ", " START -   "};
const char* const motorcommand[5] = {"", "MOT,S", "MOT,A", "MOT,+", "MOT,-"};

}  // namespace

void commot(int page)
{
    procname = "commot";
    const int save = page != 0 ? 1 : 2;
    savescreen(save);
    if (motoritem < 1 || motoritem > 4)
        motoritem = 1;
    drawcadre(11, 18, 33, 63, 0, 7, 1);
    color(0, 7);
    writeat(12, 41, "Motor motion");
    writeat(15, 38, "MOTOR :");
    color(8, 7);
    writeat(15, 60, "\x12");
    int focus = 1;  // 1 OK, 2 Cancel
    auto draw = [&] {
        color(7, 0);
        writeat(15, 46, motortext[motoritem]);
        focus == 1 ? color(15, 7) : color(8, 7);
        writeat(17, 38, "< OK >");
        focus == 2 ? color(15, 7) : color(8, 7);
        writeat(17, 48, "< Cancel >");
    };
    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keyup) {
            motoritem = static_cast<int16_t>(motoritem == 4 ? 1 : motoritem + 1);
        } else if (k == keydown) {
            motoritem = static_cast<int16_t>(motoritem == 1 ? 4 : motoritem - 1);
        } else if (k == keytab || k == keyshifttab) {
            focus = 3 - focus;
        } else if (k == keyesc || (k == keyenter && focus == 2)) {
            break;
        } else if (k == keyenter) {
            writeqmx(motorcommand[motoritem]);
            if (linkerror != 0 || linkstate != 0)
                errormessage("Can not acces QMX7300", 0);
            else if (motoritem == 3 || motoritem == 4)
                motoritem = 1;  // a started motion: the next opening offers STOP
            break;
        } else {
            continue;
        }
        draw();
    }
    restorescreen(save);
}
