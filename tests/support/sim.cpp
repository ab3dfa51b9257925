// Test support: the program's link set up against a simulator started by
// sim/'s test harness, over the serial line or the GPIB library.
#include "tests/support/sim.h"

#include <cstdlib>

#include "core/globals.h"
#include "link/transport.h"

namespace simh {

void connectserial(const sim& s)
{
    closecom();
    comportpath[1] = s.pty;
    linktype = 1;
    comport = 1;
    linkstate = 2;
    if (opencom() == 0) {
        linkstate = 1;
        clearbufrs();
        if (testcom() == 0)
            linkstate = 0;
    }
    readmode = serialreadmode;
}

void connectgpib(const sim& s)
{
    closecom();
    setenv("QMXSIM_GPIB_SOCKET", s.gpibsock.c_str(), 1);
    gpiblibname = QMXGPIB_PATH;
    linktype = 2;
    linkstate = 2;
    if (opencom() == 0) {
        linkstate = 1;
        if (testcom() == 0)
            linkstate = 0;
    }
    readmode = 1;
}

}  // namespace simh
