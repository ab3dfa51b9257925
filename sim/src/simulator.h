// The simulator around the instrument: its two links, the faults of the line
// between them, the control socket, the trace and the front-panel line, and
// the one ppoll() loop that serves them all in a single thread.
#pragma once

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <poll.h>

#include "instrument.h"
#include "links.h"
#include "options.h"
#include "trace.h"

namespace qmxsim {

// Faults of the line set with "fault" on the control channel.
struct Faults {
    bool silence = false;
    double slowcps = 0;        // characters per second, 0 off
    double fragment = 0;       // s between the two halves of a reply, 0 off
    double late = 0;           // s before a reply starts, 0 off
    long garbage = 0;          // replies still to be replaced by line noise
    bool babble = false;       // serial replies give way to noise that never ends its line
    std::string text() const;  // "silence=0 slow=0 ..." for the state line
};

// SIGTERM, SIGINT and SIGHUP end the simulator: they are blocked but while
// the loop waits in ppoll(). Returns the mask ppoll() waits with.
sigset_t catchsignals();

// "qmxsim ctl PATH COMMAND...": one control command, the reply on standard
// output; exit status 0 for "OK", 1 for another reply, 2 for no reply.
int ctlclient(int argc, char** argv);

class Simulator {
  public:
    explicit Simulator(const Options& opt);
    // Opens the trace, the serial line, the GPIB socket and the control socket,
    // then prints the "pty" line. 0, or the exit status when one cannot be had.
    int open();
    // Serves everything until "quit" or a signal.
    void run(const sigset_t& waitmask);
    // Ends the front-panel line, closes the links and removes the control socket.
    void close();

  private:
    struct CtlClient {
        int fd;
        std::string in;
    };

    // faults.cpp: a reply of the instrument on its way to a link
    void emit(Link l, const std::string& text);
    bool talk(double now, std::string& line);

    // control.cpp: the control socket and the commands of the simulator itself
    bool listencontrol(std::string& err);
    std::string control(const std::string& line, double now);
    std::string fault(const std::vector<std::string>& a, double now);
    void servecontrol(const std::vector<pollfd>& fds, size_t base);

    // simulator.cpp: the loop and the line
    void catchup(double now);
    double deadline() const;
    void showpanel();
    void renewline(double now);
    void hangup(double now, double ms);
    std::string reconnect(double now);

    Options opt_;
    double t0_;
    Trace trace_;
    SerialLink serial_;
    GpibServer gpib_;
    Faults faults_;
    std::mt19937_64 noise_;  // line noise of the faults
    Instrument qmx_;
    bool gpibup_ = false;
    int ctllisten_ = -1;
    std::vector<CtlClient> ctlclients_;
    bool showpanel_ = false;
    std::string shown_;           // the front-panel line last written
    double hangupuntil_ = never;  // when a timed hang-up ends
    bool quit_ = false;
};

}  // namespace qmxsim
