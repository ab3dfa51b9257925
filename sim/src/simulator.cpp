// The simulator's life: the links and sockets opened, the event loop (the
// instrument's clock, paced output, one ppoll() up to the next deadline, then
// whatever came in) and the end; the serial line's hang-ups and returns.
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <unistd.h>

namespace qmxsim {

namespace {

volatile sig_atomic_t stopflag = 0;
void onsignal(int)
{
    stopflag = 1;
}

constexpr int stopsignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

sigset_t catchsignals()
{
    sigset_t block, waitmask;
    sigemptyset(&block);
    for (int s : stopsignals)
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &waitmask);
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    for (int s : stopsignals)
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return waitmask;
}

Simulator::Simulator(const Options& opt)
    : opt_(opt), t0_(monotime()), noise_(opt.settings.seed ^ 0x5eed),
      qmx_(
          opt.settings, [this](Link l, const std::string& text) { emit(l, text); }, t0_)
{
    serial_.setbaud(opt_.baud);
}

int Simulator::open()
{
    trace_.open(opt_.tracepath, t0_);
    if (!opt_.tracepath.empty() && !trace_.ok()) {
        std::fprintf(stderr, "qmxsim: %s: %s\n", opt_.tracepath.c_str(), std::strerror(errno));
        return 1;
    }
    std::string err;
    if (!serial_.open(opt_.linkpath, err)) {
        std::fprintf(stderr, "qmxsim: %s\n", err.c_str());
        return 1;
    }
    gpibup_ = gpib_.open(opt_.gpibsock, opt_.gpibname, opt_.pad, err);
    if (!gpibup_) {
        std::fprintf(stderr, "qmxsim: GPIB: %s%s\n", err.c_str(),
                     opt_.gpibexplicit ? "" : " (serving the serial line only)");
        if (opt_.gpibexplicit)
            return 1;
    }
    if (!opt_.controlpath.empty() && !listencontrol(err)) {
        std::fprintf(stderr, "qmxsim: control: %s\n", err.c_str());
        return 1;
    }
    std::printf("pty %s\n", serial_.slavepath().c_str());
    std::fflush(stdout);
    showpanel_ = !opt_.quiet && isatty(2);
    return 0;
}

void Simulator::run(const sigset_t& waitmask)
{
    auto fromserial = [this](const std::string& line, const std::string& raw) {
        double now = monotime();
        trace_.line('<', line, now);
        qmx_.command(Link::serial, line, now);
    };
    auto frombus = [this](const std::string& line, const std::string& raw, double now) {
        trace_.line('<', line, now);
        qmx_.command(Link::gpib, line, now);
    };
    while (!quit_ && !stopflag) {
        double now = monotime();
        catchup(now);
        showpanel();

        double until = deadline();
        std::vector<pollfd> fds;
        serial_.pollfds(fds);
        gpib_.pollfds(fds);
        size_t ctlbase = fds.size();
        if (ctllisten_ >= 0)
            fds.push_back({ctllisten_, POLLIN, 0});
        for (auto& c : ctlclients_)
            fds.push_back({c.fd, POLLIN, 0});

        timespec ts{};
        timespec* tsp = nullptr;
        if (until < never) {
            double wait = std::min(3600.0, std::max(0.0, until - monotime()));
            ts.tv_sec = static_cast<time_t>(wait);
            ts.tv_nsec = static_cast<long>((wait - static_cast<double>(ts.tv_sec)) * 1e9);
            tsp = &ts;
        }
        int n = ppoll(fds.data(), fds.size(), tsp, &waitmask);
        // A ppoll() that returns ready descriptors leaves a signal that came
        // meanwhile pending and blocked again: it must be looked for here,
        // else a descriptor ready on every turn would keep it out for good.
        sigset_t pending;
        if (sigpending(&pending) == 0)
            for (int s : stopsignals)
                if (sigismember(&pending, s))
                    stopflag = 1;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("qmxsim: ppoll");
            break;
        }
        if (stopflag)
            break;
        now = monotime();
        serial_.handle(fds, now, fromserial);
        if (serial_.dead())
            renewline(now);
        gpib_.handle(fds, now, frombus, [this](double t, std::string& line) { return talk(t, line); });
        if (ctllisten_ >= 0)
            servecontrol(fds, ctlbase);
    }
}

void Simulator::close()
{
    if (showpanel_)
        std::fputs("\n", stderr);
    serial_.close();
    gpib_.shutdown();
    if (ctllisten_ >= 0) {
        ::close(ctllisten_);
        ::unlink(opt_.controlpath.c_str());
    }
}

// The line back after a timed hang-up, the instrument's events up to now, and
// the output that is due on both links.
void Simulator::catchup(double now)
{
    if (now >= hangupuntil_)
        reconnect(now);
    qmx_.advance(now);
    serial_.service(now);
    gpib_.service(now, [this](double t, std::string& line) { return talk(t, line); });
}

double Simulator::deadline() const
{
    return std::min({qmx_.deadline(), serial_.deadline(), gpib_.deadline(), hangupuntil_});
}

// The front panel as one line on standard error, rewritten when it changes.
void Simulator::showpanel()
{
    if (!showpanel_)
        return;
    std::string d = qmx_.displayline();
    if (d != shown_) {
        shown_ = d;
        std::fprintf(stderr, "\r\033[K%s", d.c_str());
        std::fflush(stderr);
    }
}

// The slave was hung up under us (the session that had it as its terminal
// ended): a new line behind the same symlink, as after a hang-up, instead of
// a descriptor that polls ready for ever.
void Simulator::renewline(double now)
{
    trace_.line('*', "line hung up by the other end", now);
    serial_.close();
    std::string e;
    if (serial_.open(opt_.linkpath, e))
        trace_.line('*', "line up on " + serial_.slavepath(), now);
    else
        std::fprintf(stderr, "qmxsim: %s\n", e.c_str());
}

// The pty and its symlink go and the bus has no listener, for ms (> 0) or
// until "reconnect".
void Simulator::hangup(double now, double ms)
{
    serial_.close();
    gpib_.setoffline(true);
    gpib_.dropall();
    hangupuntil_ = ms > 0 ? now + ms / 1000.0 : never;
    trace_.line('*', "hang-up", now);
}

std::string Simulator::reconnect(double now)
{
    hangupuntil_ = never;
    gpib_.setoffline(false);
    if (!serial_.isopen()) {
        std::string e;
        if (!serial_.open(opt_.linkpath, e))
            return "ERR " + e;
    }
    trace_.line('*', "line up on " + serial_.slavepath(), now);
    return "OK line up on " + serial_.slavepath();
}

}  // namespace qmxsim
