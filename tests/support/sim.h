// Test support: the instrument simulator (qmxsim) as sim/'s test harness
// starts it, on a real pseudo-terminal in a temporary folder with its control
// channel and its trace, and the link set up against it the way start-up does.
#pragma once
#include <string>
#include <vector>

#include "simharness.h"

namespace simh {

// dir (removed by stop()), pty (what the program opens as its serial port),
// link (the symlink that follows a reconnect to a new pty), control, trace,
// gpibsock (the socket of the project's GPIB library), pid.
using sim = simharness::instance;

// start(extraargs): qmxsim --link dir/tty --control dir/ctl --trace dir/trace
// --gpib-socket dir/gpib --quiet plus extraargs, up once its "pty" line came
// (its sockets are ready by then); pid -1 and a failed test when it is not.
// stop(s): SIGTERM, then SIGKILL after a deadline, and the folder goes.
// ctl(s, command): one control line, its reply line; "" without a reply.
// received(s): the commands it received so far, in order, from its trace.
// waitreceived(s, count, timeout_ms): the trace holds `count` commands in time
// (for commands sent without a reply).
// output(s): what it wrote on standard error, for failure messages.
using simharness::ctl;
using simharness::output;
using simharness::received;
using simharness::start;
using simharness::stop;
using simharness::waitreceived;

// Serial link on the simulator's pty as start-up opens it: comportpath[1] :=
// the pty, linktype 1, comport 1, then opencom, clearbufrs and testcom with
// linkstate 2 -> 1 -> 0; readmode := serialreadmode.
void connectserial(const sim& s);

// IEEE-488 link through the project's GPIB library: QMXSIM_GPIB_SOCKET :=
// the simulator's socket, gpiblibname := that library, linktype 2, then
// opencom and testcom with linkstate 2 -> 1 -> 0; readmode := 1.
void connectgpib(const sim& s);

}  // namespace simh
