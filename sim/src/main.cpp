// qmxsim: a QMX7300 on a pseudo-terminal and on the project's GPIB socket,
// with a control socket for the operator and the world, a trace of every
// exchange and a one-line front panel. One thread, one ppoll() loop.
#include <cstring>

#include "options.h"
#include "simulator.h"

using namespace qmxsim;

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
        return ctlclient(argc, argv);

    Options opt;
    if (int status = parseoptions(argc, argv, opt); status >= 0)
        return status;

    const sigset_t waitmask = catchsignals();
    Simulator sim(opt);
    if (int status = sim.open(); status != 0)
        return status;

    sim.run(waitmask);

    sim.close();
    return 0;
}
