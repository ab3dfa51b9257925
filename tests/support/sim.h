// Test support: the instrument simulator (qmxsim) started on a real
// pseudo-terminal in a temporary folder, its control channel and its trace,
// and the link set up against it the way start-up does.
#pragma once
#include <string>
#include <vector>

namespace simh {

struct sim {
    std::string dir;       // temporary folder of this simulator, removed by stop()
    std::string pty;       // the pseudo-terminal the program opens as its serial port
    std::string link;      // the simulator's symlink to it (follows a reconnect to a new pty)
    std::string control;   // control socket
    std::string trace;     // trace file of every exchange
    std::string gpibsock;  // socket the project's GPIB library talks to
    int pid = -1;
};

// Starts qmxsim --link dir/tty --control dir/ctl --trace dir/trace
// --gpib-socket dir/gpib --quiet plus extraargs, and waits (with a deadline)
// for its "pty" line and its control socket. Fails the test (ADD_FAILURE)
// and returns pid -1 when the simulator does not come up.
sim start(const std::vector<std::string>& extraargs = {});

// Ends the simulator (SIGTERM, then SIGKILL after a deadline) and removes its folder.
void stop(sim& s);

// Sends one control line and returns the reply line (without its line end);
// "" when there is no reply within the deadline.
std::string ctl(const sim& s, const std::string& command);

// The commands the simulator received so far, in order, from its trace
// (its "<" lines, with their escapes undone).
std::vector<std::string> received(const sim& s);

// Serial link on the simulator's pty as start-up opens it: comportpath[1] :=
// the pty, linktype 1, comport 1, then opencom, clearbufrs and testcom with
// linkstate 2 -> 1 -> 0; readmode := serialreadmode.
void connectserial(const sim& s);

// IEEE-488 link through the project's GPIB library: QMXSIM_GPIB_SOCKET :=
// the simulator's socket, gpiblibname := that library, linktype 2, then
// opencom and testcom with linkstate 2 -> 1 -> 0; readmode := 1.
void connectgpib(const sim& s);

// Waits at most timeout_ms for the trace to hold `count` received commands;
// true when it does. For commands sent without a reply (writeqmx).
bool waitreceived(const sim& s, size_t count, int timeout_ms = 5000);

// The simulator's standard output and error so far (for failure messages).
std::string output(const sim& s);

}  // namespace simh
