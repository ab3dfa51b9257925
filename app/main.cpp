// qmxdesk: the operator program of the QMX7300. Runs in the current folder
// (with --desktop in ~/QMXDESK); its settings are in QMXDESK.INI. --help,
// --version and the command-line forms (app/cli.h) are answered before the
// screen is touched.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "app/cli.h"
#include "app/mainscreen.h"
#include "app/startup.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/recovery.h"
#include "platform/files.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

// The folder of the desktop entry's start, in the home folder.
const char* const deskfoldername = "QMXDESK";

// The front end named on the command line for this start (fe_auto: none),
// and whether the program works in its own folder of the home folder.
plat::frontendkind argfrontend = plat::fe_auto;
bool indeskfolder = false;

// The front end named on the command line, else the one named in the
// settings file, which is read ahead of the start-up proper because the
// screen must exist before anything is drawn. The setting itself is kept.
plat::frontendkind chosenfrontend()
{
    loadsettings();
    if (argfrontend != plat::fe_auto)
        return argfrontend;
    if (frontendname == "TERMINAL")
        return plat::fe_terminal;
    if (frontendname == "WINDOW")
        return plat::fe_window;
    return plat::fe_auto;
}

// Answers --help and --version and takes --window, --terminal and
// --desktop for this start; anything else is a usage error (status 2) that
// names the argument not understood. Returns -1 when the program should run.
int commandline(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    int firstother = 0;
    for (int i = 1; i < argc && firstother == 0; ++i) {
        const plat::frontendkind was = argfrontend;
        if (std::strcmp(argv[i], "--window") == 0)
            argfrontend = plat::fe_window;
        else if (std::strcmp(argv[i], "--terminal") == 0)
            argfrontend = plat::fe_terminal;
        else if (std::strcmp(argv[i], "--desktop") == 0)
            indeskfolder = true;
        else
            firstother = i;
        if (was != plat::fe_auto && was != argfrontend) {
            std::fprintf(stderr, "qmxdesk: --window and --terminal exclude each other\n");
            std::fputs("usage: qmxdesk [--window | --terminal] [--desktop]\n", stderr);
            return 2;
        }
    }
    if (firstother == 0)
        return -1;
    // What follows the options is read as if it came first.
    argv += firstother - 1;
    argc -= firstother - 1;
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
    if (indeskfolder) {
        // The desktop entry's start: a folder of the program's own in the
        // home folder, for its QMXDESK.INI and data files.
        const std::string home = plat::homefolder();
        const std::string folder = (home.empty() ? std::string(".") : home) + "/" + deskfoldername;
        if (const int e = plat::enterfolder(folder); e != 0) {
            std::fprintf(stderr, "qmxdesk: cannot work in %s: %s\n", folder.c_str(), std::strerror(e));
            return 1;
        }
    }
    if (plat::frontstart(chosenfrontend()) != 0) {
        std::fprintf(stderr, "qmxdesk: %s\n", plat::frontreason().c_str());
        return 1;
    }
    recoveryclaim();
    try {
        startup();
        mainscreen();
    } catch (const qmxfault& f) {
        fatalerror(f.number, recoveryfinal());
    } catch (const std::bad_alloc&) {
        fatalerror(erroutofmemory, recoveryfinal());
    } catch (const plat::ended& e) {
        signalexit(e.signal);
        if (e.signal == plat::endlost)
            return 1;  // the window's display went away: no signal to die of
        plat::dieofsignal(e.signal);
    }
    plat::frontstop();
    return 0;
}
