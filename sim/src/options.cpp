// The simulator's options: the usage text, the defaults that come from the
// environment, and the parsing and range checks of every option.
#include "options.h"

#include <cstdio>
#include <cstdlib>

#include <getopt.h>

namespace qmxsim {

namespace {

// Turns the command line into the Options that the simulator starts from. Defaults come first, the
// GPIB socket's from the environment, then the options overwrite them in the order given, so the
// last of a repeated option wins. Range checks follow once the whole line is read. The result
// tells main whether to start or to exit with a status.
const char* usage = "usage: qmxsim [options]            the instrument\n"
                    "       qmxsim ctl PATH COMMAND...  send one control command, print the reply\n"
                    "\n"
                    "  --link PATH         keep a symlink PATH to the pseudo-terminal\n"
                    "  --baud N            serial pacing, 10 bit times per character (9600)\n"
                    "  --gpib-socket PATH  socket for the GPIB library ($QMXSIM_GPIB_SOCKET,\n"
                    "                      else /tmp/qmxsim-gpib.sock)\n"
                    "  --gpib-name NAME    device name ibfind() looks for (QMX)\n"
                    "  --gpib-pad N        primary address (1)\n"
                    "  --control PATH      control socket, one command per line\n"
                    "  --trace FILE        trace of every exchange: \"<s.us> <dir> <text>\"\n"
                    "  --seed N            seed of offsets, noise and encoder (1)\n"
                    "  --boards A|B|AB     channel boards fitted (AB)\n"
                    "  --no-fast           version without the fast trigger option\n"
                    "  --quiet             no front-panel line on the terminal\n"
                    "  --help              this text\n"
                    "  --version           the simulator's version\n"
                    "\n"
                    "The first line on standard output is \"pty <slave path>\". Control commands\n"
                    "are listed by \"qmxsim ctl PATH help\" and in sim/README.md.\n";

}  // namespace

// Meant for one call per process, since getopt_long keeps its position in global variables. When
// the result is 0 or 2, opt may be only partly filled.
int parseoptions(int argc, char** argv, Options& opt)
{
    const char* envsock = std::getenv("QMXSIM_GPIB_SOCKET");
    // A variable that is set but empty counts as unset. A path from here leaves gpibexplicit
    // false; only the option sets it.
    opt.gpibsock = envsock && *envsock ? envsock : "/tmp/qmxsim-gpib.sock";
    Settings& st = opt.settings;

    // Codes start at 1 to stay clear of the 0 that getopt_long returns for options with a flag
    // pointer, and they end at 13, below the '?' it returns for errors.
    enum {
        oLink = 1,
        oBaud,
        oSock,
        oName,
        oPad,
        oCtl,
        oTrace,
        oSeed,
        oQuiet,
        oHelp,
        oBoards,
        oNoFast,
        oVersion
    };
    // The null third field makes getopt_long return the code itself; the all-zero entry ends the
    // table.
    static const option opts[] = {{"link", required_argument, nullptr, oLink},
                                  {"baud", required_argument, nullptr, oBaud},
                                  {"gpib-socket", required_argument, nullptr, oSock},
                                  {"gpib-name", required_argument, nullptr, oName},
                                  {"gpib-pad", required_argument, nullptr, oPad},
                                  {"control", required_argument, nullptr, oCtl},
                                  {"trace", required_argument, nullptr, oTrace},
                                  {"seed", required_argument, nullptr, oSeed},
                                  {"quiet", no_argument, nullptr, oQuiet},
                                  {"help", no_argument, nullptr, oHelp},
                                  {"boards", required_argument, nullptr, oBoards},
                                  {"no-fast", no_argument, nullptr, oNoFast},
                                  {"version", no_argument, nullptr, oVersion},
                                  {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        switch (c) {
        case oLink: opt.linkpath = optarg; break;
        // Text without digits gives 0, which the range check after the loop turns down.
        case oBaud: opt.baud = std::strtol(optarg, nullptr, 10); break;
        case oSock:
            opt.gpibsock = optarg;
            opt.gpibexplicit = true;
            break;
        case oName: opt.gpibname = optarg; break;
        case oPad: opt.pad = static_cast<int>(std::strtol(optarg, nullptr, 10)); break;
        case oCtl: opt.controlpath = optarg; break;
        case oTrace: opt.tracepath = optarg; break;
        case oSeed: st.seed = std::strtoull(optarg, nullptr, 10); break;
        case oQuiet: opt.quiet = true; break;
        // Returns at once, so later options are not looked at and the range check is skipped.
        case oHelp: std::fputs(usage, stdout); return 0;
        case oVersion: std::printf("qmxsim %s\n", QMXSIM_VERSION); return 0;
        case oBoards: {
            std::string b = optarg;
            // Bit mask as in Settings::boards, so AB is 1 + 2 = 3. The 0 marks any other text,
            // such as "BA" or "a", and is refused below.
            st.boards = b == "A" ? 1 : b == "B" ? 2 : b == "AB" ? 3 : 0;
            if (st.boards == 0) {
                std::fputs("qmxsim: --boards takes A, B or AB\n", stderr);
                return 2;
            }
            break;
        }
        case oNoFast: st.fastoption = false; break;
        // Reached for an unknown option or a missing argument; getopt_long has by then printed its
        // own message.
        default: std::fputs(usage, stderr); return 2;
        }
    }
    // The lower baud limit also keeps the divisor in SerialLink::setbaud positive: 10 bit times
    // last 0.2 s at 50 baud and 2.5 us at 4000000.
    if (opt.baud < 50 || opt.baud > 4000000 || opt.pad < 0 || opt.pad > 30) {
        std::fputs("qmxsim: --baud 50..4000000, --gpib-pad 0..30\n", stderr);
        return 2;
    }
    return -1;
}

}  // namespace qmxsim
