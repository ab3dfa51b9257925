// qmxdesk: the operator program of the QMX7300. Runs in the current folder,
// takes no arguments; its settings are in QMXDESK.INI.
#include <cstdio>
#include <new>

#include "core/errtrap.h"
#include "core/globals.h"
#include "core/mainscreen.h"
#include "core/startup.h"
#include "platform/frontend.h"
#include "settings/inifile.h"

namespace {

// The front end named in the settings file; read ahead of the start-up
// proper because the screen must exist before anything is drawn.
plat::frontendkind chosenfrontend()
{
    setdefaults();
    guard([] { ioinit(1); });
    if (frontendname == "TERMINAL")
        return plat::fe_terminal;
    if (frontendname == "WINDOW")
        return plat::fe_window;
    return plat::fe_auto;
}

// Whether the fault came from the main program itself rather than from a
// dialog it started: the main program's steps all run under its own names.
bool inmainprogram()
{
    return procname.rfind("main ", 0) == 0;
}

}  // namespace

int main()
{
    if (plat::frontstart(chosenfrontend()) != 0) {
        std::fprintf(stderr, "qmxdesk: %s\n", plat::frontreason().c_str());
        return 1;
    }
    try {
        startup();
        mainscreen();
    } catch (const qmxfault& f) {
        fatalerror(f.number, inmainprogram());
    } catch (const std::bad_alloc&) {
        fatalerror(erroutofmemory, inmainprogram());
    }
    plat::frontstop();
    return 0;
}
