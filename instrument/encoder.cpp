// The mechanical side of a measurement: the search for the encoder's index
// (or reference) signal, the motor, and the instrument's trigger counter.
#include "instrument/encoder.h"

#include "core/globals.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "ui/toolkit.h"

namespace {

// Shortest time between two status requests of the index wait, in ms. The
// request itself waits for its reply; this only keeps a link that fails at
// once (hung up, unplugged) from turning the wait into a busy loop.
constexpr double indexpollms = 20;

const char* const indexchoice[4] = {"", " AUTOMATIC + ", " AUTOMATIC - ", " MANUAL      "};
const char* const motortext[5] = {"", " STOP      ", " AUTOMATIC ", " START +   ", " START -   "};
const char* const motorcommand[5] = {"", "MOT,S", "MOT,A", "MOT,+", "MOT,-"};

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
