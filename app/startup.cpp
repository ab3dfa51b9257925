// Start-up: every setting to its default, the settings file over them, the
// link opened and tested, and the instrument told the trigger mode and the
// channels. Exit: the unsaved-data question and the settings file.
#include "app/startup.h"

#include <csignal>
#include <cstdio>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/recovery.h"
#include "graph/adapter.h"
#include "instrument/trigmode.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/printer.h"
#include "platform/screen.h"
#include "settings/inifile.h"
#include "settings/logo.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

static void channelsetup();

void loadsettings()
{
    procname = "loadsettings";
    setdefaults();
    guard([] { ioinit(1); });
}

void initall()
{
    procname = "initall";
    autotestheld = 1;

    if (linktype == 1) {
        linkstate = 2;
        if (opencom() == 0) {
            linkstate = 1;
            clearbufrs();
            if (testcom() == 0) {
                linkstate = 0;
                guard([] { comtrs(); });
            }
        }
        readmode = serialreadmode;
    } else if (linktype == 2 || linktype == 3) {
        linkstate = 2;
        if (opencom() == 0) {
            linkstate = 1;
            if (testcom() == 0) {
                linkstate = 0;
                guard([] { comtrs(); });
            }
        }
        readmode = 1;
    } else {
        linkstate = 2;
    }

    if (linkstate == 0 && autotestfailed != 1)
        guard(channelsetup);
}

// The channels as the operator left them; no reply is read.
static void channelsetup()
{
    comtrs();
    switch (chanmode) {
    case 1:
        writeqmx("CHA,A");
        writeqmx("SGA,A," + cmdnum(gaina));
        writeqmx("ISC,A,0");
        break;
    case 2:
        writeqmx("CHA,B");
        writeqmx("SGA,B," + cmdnum(gainb));
        writeqmx("ISC,B,0");
        break;
    case 3:
        writeqmx("CHA,*");
        writeqmx("SGA,A," + cmdnum(gaina));
        writeqmx("SGA,B," + cmdnum(gainb));
        writeqmx("ISC,A,0");
        writeqmx("ISC,B,0");
        break;
    default: break;  // an unknown channel mode from the settings file sets up nothing
    }
}

void startup()
{
    procname = "main qmxdesk1";
    color(7, 0);
    clearscreen();
    guard([] { kstlogo(); });
    procname = "main qmxdesk1";
    inmainprogram = 0;
    initall();
    inmainprogram = 1;
    plat::grsnapfollow(&datadir);  // where the screenshot key writes
    if (logoskipped == 0) {
        // Over the logo; on the text screen where no graphics can be shown.
        if (plat::grmode() != plat::grtextmode) {
            plat::grlocate(25, 1);
            plat::grcolor(15);
            plat::grprint("Press any key to continue...");
        } else {
            color(15, 0);
            writeat(plat::vidlines(), 1, "Press any key to continue...");  // row 24 on a 24-row terminal
        }
        readkeycode();
    }
    clearinkey();
    inmainprogram = 0;
    initgraph();
    inmainprogram = 1;
    menuitem = 1;
}

void signalexit(int sig)
{
    procname = "signalexit";
    ioinit(0);
    const bool saved = linkerror == 0;
    closecom();
    // The unsaved data go to their recovery file before anything else can
    // fail; the front end is already gone when the window was lost.
    const std::string kept = recoveryfinal();
    plat::frontstop();
    const char* name = sig == SIGHUP    ? "SIGHUP"
                       : sig == SIGTERM ? "SIGTERM"
                       : sig == SIGINT  ? "SIGINT"
                       : sig == SIGQUIT ? "SIGQUIT"
                                        : "a signal";
    // No signal when the window was lost: the front end names what happened.
    const std::string why = sig == plat::endlost ? plat::frontreason() : std::string("ended by ") + name;
    std::fprintf(stderr, "qmxdesk: %s: settings %s %s\n", why.c_str(),
                 saved ? "written to" : "could not be written to", inifilename.c_str());
    std::fputs(kept.c_str(), stderr);
    if (plat::prabort())  // a listing was being sent: its print command ends with us, unprinted
        std::fputs("qmxdesk: the listing being printed was cut: its print job was ended\n", stderr);
}

bool programexit()
{
    if (datanotsaved == 1 && warningmessage("Last data not saved : exit ?", 0, 1) == 1)
        return false;
    ioinit(0);
    color(7, 0);
    clearscreen();
    closecom();
    return true;
}
