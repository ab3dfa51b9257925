// The simulator's command line: what each option sets, with its default, and
// the parser that fills it in.
#pragma once

#include <string>

#include "instrument.h"

namespace qmxsim {

struct Options {
    std::string linkpath;     // symlink kept to the pty slave; "" none
    std::string controlpath;  // control socket; "" none
    std::string tracepath;    // trace file; "" none
    std::string gpibname = "QMX";
    std::string gpibsock;       // $QMXSIM_GPIB_SOCKET, else /tmp/qmxsim-gpib.sock
    bool gpibexplicit = false;  // --gpib-socket given: not having it is an error
    bool quiet = false;         // no front-panel line on standard error
    long baud = 9600;
    int pad = 1;        // GPIB primary address
    Settings settings;  // --seed, --boards, --no-fast
};

// Fills opt from argv. Returns -1 when the simulator is to start, else the
// exit status: 0 after --help or --version, 2 for an option not understood.
int parseoptions(int argc, char** argv, Options& opt);

}  // namespace qmxsim
