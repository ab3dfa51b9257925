// The initialisation of the encoder position: the dialog that chooses how
// the index (or reference) signal is searched, and the wait for it, which
// ESC or Enter breaks off by stopping the motor.
#include "instrument/encoder.h"

#include "core/globals.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "ui/toolkit.h"

namespace {

// Shortest time between two status requests of the index wait, in ms: the
// pace of the run's Ready and synchronisation loops. Each request wakes the
// program for every character of its reply, so asking back to back kept it
// busy for nothing; a key still answers at once, and a link that fails at
// once (hung up, unplugged) cannot turn the wait into a busy loop. The
// instrument stops the motor on the mark itself and keeps the mark's flag
// until it is read, so the wait loses nothing by asking less often.
constexpr double indexpollms = 50;

const char* const indexchoice[4] = {"", " AUTOMATIC + ", " AUTOMATIC - ", " MANUAL      "};

// Searches the index and waits for it; false when the operator broke off or
// the link failed.
void indexsearch(int choice)
{
    writeqmx("DSP,,INDX");
    bool failed = linkerror != 0;
    syncseen = 0;
    writeqmx(choice == 1 ? "IND,+" : choice == 2 ? "IND,-" : "IND");
    failed = failed || linkerror != 0;
    if (failed || linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        return;
    }
    drawcadre(13, 18, 5, 58, 1, 7, 2);
    color(1, 7);
    writeat(15, 7, "QMX is waiting for index or synchronization signal");
    color(7, 1);
    writeat(17, 26, "< Cancel >");

    // Each pass: the key that came meanwhile, then one status request, which
    // waits for the instrument's reply.
    double next = plat::monotime();
    int k = plat::keyget();
    for (;;) {
        readstatus1();
        if (k == keyesc || k == keyenter) {
            writeqmx("MOT,S");
            return;
        }
        if (syncseen != 0)
            break;
        next += indexpollms / 1000.0;
        const double now = plat::monotime();
        if (next < now)
            next = now;
        k = readkeytimed(static_cast<int>((next - now) * 1000.0));
    }
    drawcadre(13, 18, 5, 58, 2, 7, 2);
    color(2, 7);
    writeat(15, 17, "Encoder position initialized");
    color(7, 2);
    writeat(17, 27, "< OK >");
    plat::keyget();
    readkeycode();
}

}  // namespace

void comind()
{
    procname = "comind";
    savescreen(2);
    drawcadre(10, 17, 10, 49, 0, 7, 1);
    color(0, 7);
    writeat(11, 12, "Inititialization of encoder position");
    if (trsmode != 4 && trsmode != 5) {
        color(4, 7);
        writeat(14, 17, "No encoder with index declared");
        color(0, 7);
        writeat(16, 26, "< OK >");
        readkeycode();
    } else {
        int choice = trigseq[0][1] == 1 ? 1 : 2;
        int focus = 1;  // 1 OK, 2 Cancel
        auto draw = [&] {
            color(0, 7);
            writeat(14, 19, "MOTOR : ");
            color(7, 8);
            writeat(14, 27, indexchoice[choice]);
            color(0, 7);
            writeat(14, 40, "  \x12");
            focus == 1 ? color(15, 7) : color(8, 7);
            writeat(16, 18, "< OK >");
            focus == 2 ? color(15, 7) : color(8, 7);
            writeat(16, 32, "< Cancel >");
        };
        draw();
        bool search = false;
        for (;;) {
            const int k = readkeycode();
            if (k == keyup) {
                choice = choice == 1 ? 3 : choice - 1;
            } else if (k == keydown) {
                choice = choice == 3 ? 1 : choice + 1;
            } else if (k == keytab || k == keyshifttab) {
                focus = 3 - focus;
            } else if (k == keyesc || (k == keyenter && focus == 2)) {
                break;
            } else if (k == keyenter) {
                search = true;
                break;
            } else {
                continue;
            }
            draw();
        }
        if (search)
            indexsearch(choice);
    }
    writeqmx("DSP,,");
    restorescreen(2);
}
