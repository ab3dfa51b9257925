// The main screen: title, status panel and the 16-entry menu, the key
// handling that starts every other operation, and the instrument poll.
#include "app/mainscreen.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "acquisition/run.h"
#include "app/startup.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/browser.h"
#include "data/recovery.h"
#include "data/table.h"
#include "graph/datadisplay.h"
#include "instrument/channel.h"
#include "instrument/encoder.h"
#include "instrument/motor.h"
#include "instrument/subcmd.h"
#include "instrument/trigcount.h"
#include "instrument/trigmode.h"
#include "instrument/trigseq.h"
#include "link/dialogs.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "settings/about.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// Menu labels with a blank where the hot letter goes, and their places.
struct menuentry {
    const char* label;
    int row;
    int col;
};
const menuentry menu[17] = {
    {"", 0, 0},
    {" ommunications", 14, 11},
    {"Channel and  ain selection", 15, 11},
    {"Trigger  ource mode", 16, 11},
    {" rigger sequence", 17, 11},
    {"Data  cquisition", 18, 11},
    {"Show/ rint data", 20, 11},
    {"Save/ oad data", 21, 11},
    {" isplay data", 22, 11},
    {" ffset adjustment ", 14, 41},
    {" ncoder initialization", 15, 41},
    {" otor", 16, 41},
    {"S b commands", 17, 41},
    {" ead trigger counter", 18, 41},
    {"A out QMX", 20, 41},
    {"S ell", 21, 41},
    {"E it ", 22, 41},
};

// What the idle loop does next.
enum { restartloop = 0, drawall = 1, drawpanel = 4, drawmenu = 6, leave = 99 };

std::string blanks(size_t n)
{
    return std::string(n, ' ');
}

// Set when the link was lost outside the idle loop's poll (in a dialog, or
// by the panel's own gain read); the main screen then says so as the poll does.
bool linklost = false;

// Whether the panel must say that the instrument does not answer: the serial
// line is open and was verified, but its last read got no reply.
bool instrumentsilent()
{
    return linkstate == 0 && linktype == 1 && linksilent != 0;
}

// What row 7 of the panel shows now, so that the poll redraws the panel only
// when the instrument falls silent or answers again.
bool silentdrawn = false;

void drawpanellines()
{
    drawcadre(4, 14, 5, 75, 15, 3, 1);
    color(15, 3);
    writeat(5, 38, "status");
    // The channel summary asks the instrument for its gains: a line lost
    // meanwhile shows on the link row below it.
    const int16_t before = linkstate;
    const std::string channels = textcha(0);
    if (before == 0 && linkstate != 0)
        linklost = true;
    const std::string name = linkname[linktype >= 0 && linktype <= 10 ? linktype : 0];
    silentdrawn = instrumentsilent();
    if (silentdrawn) {
        color(4, 3);
        writeat(7, 13, "Instrument does not answer  [" + name + "]");
    } else if (linkstate == 0) {
        color(0, 3);
        writeat(7, 13, "Communications OK  [" + name + "]");
    } else {
        color(4, 3);
        writeat(7, 13, "Communications not open  [" + name + "]");
    }
    color(0, 3);
    writeat(8, 13, channels);
    writeat(9, 13, texttr(trsmode) + blanks(8));
    std::string t = texttri();
    if (t.size() < 53)
        writeat(10, 13, "Trigger : " + t + blanks(52 - t.size()));
    else
        writeat(10, 13, "Trigger : " + t.substr(0, 50) + "..");
    color(iscstate != 0 ? 4 : 0, 3);
    writeat(11, 13, textisc());
    color(0, 3);
    if (fastrepetitive > 1 && trsmode == 2) {
        std::string fast =
            cmdnum(fastrepetitive) + "," + cmdnum(fastincrement) + "," + (timemode == "SSY" ? "0" : "1");
        std::string arr = arranged == 1 ? " Arra." : " Not arr.";
        writeat(12, 13, "Fast mode trigger : " + fast + " per.:" + listnum(fastperiod / 1000) + "[ms]" + arr);
    } else {
        writeat(12, 13, blanks(59));
    }
}

// Why the unsaved data have no recovery copy, for the bottom row of the main
// screen (a box would stand in the operator's way after every run); empty
// while the copy is up to date.
std::string recoveryfailure;

// Why there is no link (the device and what refused it), or where the
// instrument does not answer (the port and its line settings), on the free
// bottom row in the panel's colours, for as long as that lasts.
void drawlinkreason()
{
    std::string why;
    if (!recoverynote.empty())
        why = recoverynote;  // once, until the first operation
    else if (linkstate != 0)
        why = linkreason();
    else if (instrumentsilent())
        why = serialsettings() + " : no answer from the instrument";
    else if (datanotsaved == 1)
        why = recoveryfailure;
    if (why.empty())
        return;
    why = why.substr(0, 76);
    color(0, 3);
    writeat(24, 2, blanks(78));
    writeat(24, centrecol(80, static_cast<int>(why.size())), why);
}

void drawmenulines()
{
    drawcadre(13, 23, 8, 71, 0, 7, 2);
    color(0, 7);
    for (int i = 1; i <= 16; ++i) {
        if (i == menuitem)
            color(7, 0);
        else
            color(0, 7);
        writeat(menu[i].row, menu[i].col, menu[i].label);
        color(15);
        writeat(menu[i].row, menu[i].col - 1 + menuletterpos[i], menuletter[i]);
    }
}

// The recovery copy brought up to date after an operation that may have
// changed the unsaved data.
void keeprecovery()
{
    int err = ENOMEM;
    guard([&] { err = recoverysync(); });
    if (err == 0)
        recoveryfailure.clear();
    else if (err == ENOLCK)
        recoveryfailure = "Data not saved : no recovery file can be kept in the data folder";
    else
        recoveryfailure = "Data not saved : recovery file " +
                          recoverypath.substr(recoverypath.rfind('/') + 1) +
                          " not written : " + std::strerror(err);
}

// The run, its data kept in their recovery file as soon as they are decoded
// (before the moment the result stays in view, and before the question of a
// read-back that ended early).
void runandkeep()
{
    if (runacquire()) {
        keeprecovery();
        while (runaskagain()) {
            runreadagain();
            keeprecovery();
        }
    }
    runclose();
}

// Starts the operation of one entry; returns where the drawing goes on.
int runentry(int entry)
{
    if (entry == 16) {
        menuitem = 16;
        return programexit() ? leave : drawall;
    }
    restorescreen(1);
    // The entry's screens name their own keys for F1; the rest show the
    // dialogs' keys.
    helptopic = "";
    recoverynote.clear();
    // The link dialogs open and close the link themselves; any other entry
    // that ends with the link gone has lost it.
    const int16_t before = linkstate;
    // A fault from here to the end of the switch is the operation's.
    inmainprogram = 0;
    switch (entry) {
    case 1:
        if (linktype == 1)
            commrs232();
        else
            comieee488();
        break;
    case 2: comcha(); break;
    case 3: menutrs(); break;
    case 4: menutri(); break;
    case 5: runandkeep(); break;
    case 6: showdata(); break;
    case 7: transfertdata(); break;
    case 8: maingraph(); break;
    case 9: comadj(); break;
    case 10:
        comind();
        motoritem = 2;
        commot(1);
        break;
    case 11: commot(1); break;
    case 12: comisc(1); break;
    case 13: comrct(); break;
    case 14: aboutqmx(); break;
    case 15:
        color(7, 0);
        clearscreen();
        // The shells of Linux know exit in lower case only.
        writeat(1, 1, "TO RETURN TO QMXDESK, TYPE 'exit'");
        plat::runshell("TO RETURN TO QMXDESK, TYPE 'exit'");
        break;
    }
    inmainprogram = 1;
    keeprecovery();
    if (entry != 1 && before == 0 && linkstate != 0)
        linklost = true;
    menuitem = static_cast<int16_t>(entry);
    return entry == 8 || entry == 15 ? drawall : drawpanel;
}

// The window was closed: the Exit entry's question and end, or on with the
// main screen when the operator keeps the unsaved data.
int windowclosed()
{
    plat::closeanswered();
    return programexit() ? leave : drawall;
}

// One key of the idle loop.
int handlekey(int key)
{
    switch (key) {
    case plat::keyclose: return windowclosed();
    case '?':  // F1 stays without a meaning here, as it always was
        helptopic = "main";
        return showkeyhelp() == plat::keyclose ? windowclosed() : restartloop;
    case keydown:
    case keytab: menuitem = static_cast<int16_t>(menuitem >= 16 ? 1 : menuitem + 1); return drawmenu;
    case keyup:
    case keyshifttab: menuitem = static_cast<int16_t>(menuitem <= 1 ? 16 : menuitem - 1); return drawmenu;
    case keyright:
        if (menuitem < 9)
            menuitem = static_cast<int16_t>(menuitem + 8);
        return drawmenu;
    case keyleft:
        if (menuitem > 8)
            menuitem = static_cast<int16_t>(menuitem - 8);
        return drawmenu;
    case keyenter:
        if (menuitem >= 1 && menuitem <= 16)
            key = static_cast<unsigned char>(menuletter[menuitem][0]);
        break;
    }
    if (key > 0 && key < 256) {
        int upper = std::toupper(key);
        for (int i = 1; i <= 16; ++i)
            if (std::toupper(static_cast<unsigned char>(menuletter[i][0])) == upper)
                return runentry(i);
    }
    return restartloop;
}

// Waits for keys and polls the instrument; returns the next drawing point,
// or leave.
int idleloop()
{
    if (plat::closerequested())
        return windowclosed();
    double t0 = plat::monotime();
    int key = plat::keyget();
    for (;;) {
        if (key != plat::nokey) {
            int next = handlekey(key);
            if (next != restartloop)
                return next;
            t0 = plat::monotime();
        }
        key = plat::keyget();
        if (key != plat::nokey)
            continue;
        if (linkstate != 0) {
            plat::keywait(-1);
            key = plat::keyget();
            continue;
        }
        double left = t0 + 1.0 - plat::monotime();
        if (left > 0) {
            plat::keywait(static_cast<int>(left * 1000) + 1);
            key = plat::keyget();
            continue;
        }
        // More than a second without a key: ask for the trigger source mode.
        // The next poll comes a second later: asking back to back would keep
        // the line busy and the processor awake for nothing.
        std::string reply;
        readqmx("STB,3", reply);
        if (linkerror) {
            errormessage("Communication lost ! some parameters any more valid", 0);
            return drawpanel;
        }
        // No reply is no news of the mode: a silent instrument keeps the
        // mode the operator set, which the settings file stores at exit.
        int16_t mode = linksilent != 0 ? trsmode : statusmode(reply);
        if (mode != trsmode) {
            trsmode = mode;
            return drawpanel;
        }
        // A silent instrument is polled on at the same pace, so that the
        // panel comes back by itself once it answers again.
        if (instrumentsilent() != silentdrawn)
            return drawpanel;
        t0 = plat::monotime();
    }
}

}  // namespace

void drawmain(int from)
{
    if (from <= 1) {
        if (colorscreen == 0) {
            for (int c = 1; c <= 6; ++c)
                plat::vidpalette(c, 7);
            for (int c = 9; c <= 14; ++c)
                plat::vidpalette(c, 15);
            plat::vidpalette(8, 0);
            plat::vidpalette(1, 0);
            plat::vidpalette(2, 0);
            plat::vidpalette(4, 15);
            colorbase = 0;
        } else {
            plat::vidpalreset();
        }
        color(-1, 1);
        clearscreen();
        drawcadre(1, 25, 1, 80, 9, 1, 1);
        procname = "main qmxdesk1";
        procname = "main qmxdesl1";
        color(5, 1);
        writeat(2, 47, "KESTRAVO Instruments SA / ARDENZ");
        color(14, 1);
        writeat(2, 3, "QMX7300 : program QMXDESK");
    }
    if (from <= 4) {
        drawpanellines();
        // The bottom row as the full drawing leaves it: a reason that no
        // longer holds goes, and drawlinkreason writes the one that does.
        color(-1, 1);
        writeat(24, 2, blanks(78));
        procname = "main qmxdesk1";
        savescreen(1);
    }
    drawmenulines();
    drawlinkreason();
    procname = "main qmxdesk1";
    // A failure found by a status read after start-up was shown there and
    // then; one found during start-up was held for this first drawing.
    if (autotestfailed == 1) {
        if (autotestheld == 1)
            errormessage(errorrun(2, 4), 0);
        autotestfailed = 0;
    }
    autotestheld = 0;
}

void mainscreen()
{
    int from = drawall;
    for (;;) {
        drawmain(from);
        if (linklost) {
            linklost = false;
            errormessage("Communication lost ! some parameters any more valid", 0);
        }

        from = idleloop();
        if (from == leave)
            return;
    }
}
