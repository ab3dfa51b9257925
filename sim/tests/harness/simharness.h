// The one way tests start and talk to qmxsim, for the simulator's own tests and
// the program's alike: the process in a temporary folder of its own, its
// control socket, its trace and the waits on its folder. Test code only.
#pragma once

#include <string>
#include <vector>

namespace simharness {

struct instance {
    int pid = -1;          // -1 when it did not start (or after stop)
    std::string dir;       // temporary folder of this simulator, removed by stop()
    std::string pty;       // the pty slave its "pty" line named
    std::string link;      // dir/tty, its symlink to the pty (follows a reconnect to a new pty)
    std::string control;   // dir/ctl, control socket
    std::string trace;     // dir/trace, trace of every exchange
    std::string gpibsock;  // dir/gpib, socket the project's GPIB library talks to
    std::string out;       // dir/out, its standard error
};

// Starts qmxsim --link dir/tty --control dir/ctl --trace dir/trace
// --gpib-socket dir/gpib --quiet plus extraargs in a new folder, and waits at
// most 10 s for its "pty" line (printed once every socket is ready). When it
// does not come up the test fails (ADD_FAILURE), the folder goes and pid is -1.
instance start(const std::vector<std::string>& extraargs = {});

// Ends the simulator (SIGTERM, SIGKILL after 5 s) and removes its folder.
void stop(instance& s);

// One control line; the reply line without its line end, "" when none comes
// within 5 s. A control socket that cannot be reached fails the test.
std::string ctl(const instance& s, const std::string& command);

// The commands received so far, in order, from the trace's "<" lines with
// their escapes undone.
std::vector<std::string> received(const instance& s);

// Waits at most timeout_ms for the trace to hold `count` received commands.
bool waitreceived(const instance& s, size_t count, int timeout_ms = 5000);

// Waits at most timeout_ms until path exists (or, with gone, no longer does).
bool waitpath(const std::string& path, bool gone, int timeout_ms);

// The simulator's standard error so far, for failure messages.
std::string output(const instance& s);

}  // namespace simharness
