// qmxdesk: the operator program of the QMX7300. Runs in the current folder;
// its settings are in QMXDESK.INI. --help, --version and the command-line
// forms (app/cli.h) are answered before the screen is touched.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cli.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "app/mainscreen.h"
#include "app/startup.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

// The front end named in the settings file, which is read ahead of the
// start-up proper because the screen must exist before anything is drawn.
plat::frontendkind chosenfrontend()
{
    loadsettings();
    if (frontendname == "TERMINAL")
        return plat::fe_terminal;
    if (frontendname == "WINDOW")
        return plat::fe_window;
    return plat::fe_auto;
}

// Answers --help and --version; anything else is a usage error (status 2)
// that names the argument not understood. Returns -1 when there is nothing
// to answer and the program should run.
int commandline(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const bool help = std::strcmp(argv[1], "--help") == 0;
    const bool version = std::strcmp(argv[1], "--version") == 0;
    if (argc == 2 && help) {
        std::fputs(clihelp().c_str(), stdout);
        return 0;
    }
    if (argc == 2 && version) {
        std::printf("qmxdesk %s (Linux port revision %s)\n", QMXDESK_VERSION, QMXDESK_PORT_REVISION);
        return 0;
    }
    // The argument goes to a terminal: control bytes and bytes from 0x80 on
    // (a UTF-8 C1 control among them) are written as \xNN.
    const char* arg = help || version ? argv[2] : argv[1];
    std::string shown;
    for (const char* c = arg; *c; ++c) {
        const auto b = static_cast<unsigned char>(*c);
        if (b < 0x20 || b >= 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            shown += hex;
        } else
            shown += *c;
    }
    if (help || version)
        std::fprintf(stderr, "qmxdesk: %s takes no further argument: '%s' not understood\n", argv[1],
                     shown.c_str());
    else
        std::fprintf(stderr, "qmxdesk: unknown argument '%s'\n", shown.c_str());
    std::fputs("usage: qmxdesk [--help | --version]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (int status = commandform(argc, argv); status >= 0)
        return status;
    if (int status = commandline(argc, argv); status >= 0)
        return status;
    if (plat::frontstart(chosenfrontend()) != 0) {
        std::fprintf(stderr, "qmxdesk: %s\n", plat::frontreason().c_str());
        return 1;
    }
    try {
        startup();
        mainscreen();
    } catch (const qmxfault& f) {
        fatalerror(f.number);
    } catch (const std::bad_alloc&) {
        fatalerror(erroutofmemory);
    } catch (const plat::ended& e) {
        signalexit(e.signal);
        if (e.signal == plat::endlost)
            return 1;  // the window's display went away: no signal to die of
        // Die of the signal, as the shell that waits for us expects.
        std::signal(e.signal, SIG_DFL);
        std::raise(e.signal);
        return 128 + e.signal;
    }
    plat::frontstop();
    return 0;
}
