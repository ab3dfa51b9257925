// qmxsim: a QMX7300 on a pseudo-terminal and on the project's GPIB socket,
// with a control socket for the operator and the world, a trace of every
// exchange and a one-line front panel. One thread, one ppoll() loop.
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <getopt.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "instrument.h"
#include "links.h"
#include "text.h"

using namespace qmxsim;

namespace {

volatile sig_atomic_t stopflag = 0;
void onsignal(int) { stopflag = 1; }

const char* usage =
    "usage: qmxsim [options]            the instrument\n"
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

const char* helpline =
    "OK state status display startstop sync index mode N [n] trigger [N] turn PULSES reject-next [MNE] [N] "
    "autotest-fail buffer-full overlap-timeout encoder-error overrange A|B boards A|B|AB power-on "
    "set KEY VALUE fault silence|slow|fragment|late|garbage|babble ... fault clear hangup [MS] reconnect note TEXT quit";

struct Faults {
    bool silence = false;
    double slowcps = 0;   // characters per second, 0 off
    double fragment = 0;  // s between the two halves of a reply, 0 off
    double late = 0;      // s before a reply starts, 0 off
    long garbage = 0;     // replies still to be replaced by line noise
    bool babble = false;  // serial replies give way to noise that never ends its line
    std::string text() const
    {
        char b[180];
        std::snprintf(b, sizeof b, "silence=%d slow=%g fragment=%g late=%g garbage=%ld babble=%d", silence, slowcps,
                      fragment * 1000, late * 1000, garbage, babble);
        return b;
    }
};

class Trace {
public:
    void open(const std::string& path, double t0)
    {
        t0_ = t0;
        if (!path.empty())
            f_ = std::fopen(path.c_str(), "w");
    }
    bool ok() const { return f_ != nullptr; }
    void line(char dir, const std::string& text, double now)
    {
        if (!f_)
            return;
        double t = now - t0_;
        long long us = std::llround(t * 1e6);
        std::fprintf(f_, "%lld.%06lld %c %s\n", us / 1000000, us % 1000000, dir, escapetext(text).c_str());
        std::fflush(f_);
    }

private:
    std::FILE* f_ = nullptr;
    double t0_ = 0;
};

int listensocket(const std::string& path, std::string& err)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) {
        err = path + ": path too long";
        return -1;
    }
    std::strcpy(a.sun_path, path.c_str());
    ::unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        err = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

int ctlclient(int argc, char** argv)
{
    if (argc < 4) {
        std::fputs("usage: qmxsim ctl PATH COMMAND...\n", stderr);
        return 2;
    }
    std::string line;
    for (int i = 3; i < argc; ++i)
        line += (i > 3 ? " " : "") + std::string(argv[i]);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, argv[2], sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        std::fprintf(stderr, "qmxsim ctl: %s: %s\n", argv[2], std::strerror(errno));
        return 2;
    }
    line += "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        return 2;
    std::string reply;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            break;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
        if (reply.find('\n') != std::string::npos)
            break;
    }
    close(fd);
    if (reply.empty()) {
        std::fputs("qmxsim ctl: no reply\n", stderr);
        return 2;
    }
    reply = reply.substr(0, reply.find('\n'));
    std::puts(reply.c_str());
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

std::string junk(std::mt19937_64& rng)
{
    // Line noise: a few bytes of anything but a line end, then CR LF.
    std::uniform_int_distribution<int> len(1, 12), byte(1, 255);
    std::string s;
    for (int n = len(rng); static_cast<int>(s.size()) < n;) {
        int b = byte(rng);
        if (b != '\r' && b != '\n')
            s += static_cast<char>(b);
    }
    return s + "\r\n";
}

// Noise without a line end, as a device that is not the instrument (or a
// wrong baud rate) sends: n bytes of anything but CR and LF.
std::string babbletext(std::mt19937_64& rng, size_t n)
{
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        int b = byte(rng);
        if (b != '\r' && b != '\n')
            s += static_cast<char>(b);
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "ctl") == 0)
        return ctlclient(argc, argv);

    std::string linkpath, controlpath, tracepath, gpibname = "QMX";
    const char* envsock = std::getenv("QMXSIM_GPIB_SOCKET");
    std::string gpibsock = envsock && *envsock ? envsock : "/tmp/qmxsim-gpib.sock";
    bool gpibexplicit = false, quiet = false;
    long baud = 9600;
    int pad = 1;
    Settings st;

    enum { oLink = 1, oBaud, oSock, oName, oPad, oCtl, oTrace, oSeed, oQuiet, oHelp, oBoards, oNoFast, oVersion };
    static const option opts[] = {
        {"link", required_argument, nullptr, oLink},        {"baud", required_argument, nullptr, oBaud},
        {"gpib-socket", required_argument, nullptr, oSock}, {"gpib-name", required_argument, nullptr, oName},
        {"gpib-pad", required_argument, nullptr, oPad},     {"control", required_argument, nullptr, oCtl},
        {"trace", required_argument, nullptr, oTrace},      {"seed", required_argument, nullptr, oSeed},
        {"quiet", no_argument, nullptr, oQuiet},            {"help", no_argument, nullptr, oHelp},
        {"boards", required_argument, nullptr, oBoards},    {"no-fast", no_argument, nullptr, oNoFast},
        {"version", no_argument, nullptr, oVersion},
        {nullptr, 0, nullptr, 0}};
    for (int c; (c = getopt_long(argc, argv, "", opts, nullptr)) != -1;) {
        switch (c) {
        case oLink: linkpath = optarg; break;
        case oBaud: baud = std::strtol(optarg, nullptr, 10); break;
        case oSock: gpibsock = optarg; gpibexplicit = true; break;
        case oName: gpibname = optarg; break;
        case oPad: pad = static_cast<int>(std::strtol(optarg, nullptr, 10)); break;
        case oCtl: controlpath = optarg; break;
        case oTrace: tracepath = optarg; break;
        case oSeed: st.seed = std::strtoull(optarg, nullptr, 10); break;
        case oQuiet: quiet = true; break;
        case oHelp: std::fputs(usage, stdout); return 0;
        case oVersion: std::printf("qmxsim %s\n", QMXSIM_VERSION); return 0;
        case oBoards: {
            std::string b = optarg;
            st.boards = b == "A" ? 1 : b == "B" ? 2 : b == "AB" ? 3 : 0;
            if (st.boards == 0) {
                std::fputs("qmxsim: --boards takes A, B or AB\n", stderr);
                return 2;
            }
            break;
        }
        case oNoFast: st.fastoption = false; break;
        default: std::fputs(usage, stderr); return 2;
        }
    }
    if (baud < 50 || baud > 4000000 || pad < 0 || pad > 30) {
        std::fputs("qmxsim: --baud 50..4000000, --gpib-pad 0..30\n", stderr);
        return 2;
    }

    sigset_t block, waitmask;
    sigemptyset(&block);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&block, s);
    sigprocmask(SIG_BLOCK, &block, &waitmask);
    struct sigaction sa{};
    sa.sa_handler = onsignal;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaction(s, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    const double t0 = monotime();
    Trace trace;
    trace.open(tracepath, t0);
    if (!tracepath.empty() && !trace.ok()) {
        std::fprintf(stderr, "qmxsim: %s: %s\n", tracepath.c_str(), std::strerror(errno));
        return 1;
    }

    SerialLink serial;
    GpibServer gpib;
    Faults faults;
    std::mt19937_64 noise(st.seed ^ 0x5eed);
    serial.setbaud(baud);

    auto emit = [&](Link l, const std::string& text) {
        double now = monotime();
        if (faults.silence)
            return;
        std::string t = text;
        if (faults.babble && l == Link::serial) {
            // One run of noise at a time, 100,000 characters (104 s at 9600
            // baud); the replies meanwhile are lost in it.
            if (serial.queued() > 1000)
                return;
            trace.line('*', "babble instead of " + escapetext(text), now);
            Segment b;
            b.notbefore = now;
            b.bytes = babbletext(noise, 100000);
            serial.queue(b, now);
            return;
        } else if (faults.garbage > 0) {
            --faults.garbage;
            t = junk(noise);
        }
        trace.line('>', t, now);
        Segment s;
        s.notbefore = now + faults.late;
        s.chartime = faults.slowcps > 0 ? 1.0 / faults.slowcps : 0;
        std::vector<Segment> parts;
        if (faults.fragment > 0 && t.size() > 1) {
            Segment b = s;
            s.bytes = t.substr(0, t.size() / 2);
            s.eoi = false;
            b.bytes = t.substr(t.size() / 2);
            b.gap = faults.fragment;
            parts = {s, b};
        } else {
            s.bytes = t;
            parts = {s};
        }
        for (Segment& p : parts) {
            if (l == Link::serial)
                serial.queue(p, now);
            else
                gpib.queue(p, now);
        }
    };
    Instrument qmx(st, emit, t0);

    std::string err;
    if (!serial.open(linkpath, err)) {
        std::fprintf(stderr, "qmxsim: %s\n", err.c_str());
        return 1;
    }
    bool gpibup = gpib.open(gpibsock, gpibname, pad, err);
    if (!gpibup) {
        std::fprintf(stderr, "qmxsim: GPIB: %s%s\n", err.c_str(), gpibexplicit ? "" : " (serving the serial line only)");
        if (gpibexplicit)
            return 1;
    }
    int ctllisten = -1;
    if (!controlpath.empty() && (ctllisten = listensocket(controlpath, err)) < 0) {
        std::fprintf(stderr, "qmxsim: control: %s\n", err.c_str());
        return 1;
    }
    std::printf("pty %s\n", serial.slavepath().c_str());
    std::fflush(stdout);

    const bool showpanel = !quiet && isatty(2);
    std::string shown;
    double hangupuntil = never;
    bool quit = false;
    struct CtlClient {
        int fd;
        std::string in;
    };
    std::vector<CtlClient> ctlclients;

    auto hangup = [&](double now, double ms) {
        serial.close();
        gpib.setoffline(true);
        gpib.dropall();
        hangupuntil = ms > 0 ? now + ms / 1000.0 : never;
        trace.line('*', "hang-up", now);
    };
    auto reconnect = [&](double now) {
        hangupuntil = never;
        gpib.setoffline(false);
        if (!serial.isopen()) {
            std::string e;
            if (!serial.open(linkpath, e))
                return "ERR " + e;
        }
        trace.line('*', "line up on " + serial.slavepath(), now);
        return "OK line up on " + serial.slavepath();
    };

    auto linkcontrol = [&](const std::string& line, double now) -> std::string {
        std::vector<std::string> a;
        {
            size_t i = 0;
            while (i < line.size()) {
                while (i < line.size() && line[i] == ' ')
                    ++i;
                size_t j = line.find(' ', i);
                if (i < line.size())
                    a.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
                i = j == std::string::npos ? line.size() : j;
            }
        }
        if (a.empty())
            return "ERR empty command";
        const std::string& w = a[0];
        auto msarg = [&](size_t i, double& v) {
            if (i >= a.size())
                return false;
            char* end = nullptr;
            v = std::strtod(a[i].c_str(), &end);
            return end && *end == '\0' && v >= 0;
        };
        double v = 0;
        if (w == "help")
            return helpline;
        if (w == "quit") {
            quit = true;
            return "OK bye";
        }
        if (w == "note")
            return trace.line('*', line.size() > 5 ? line.substr(5) : "", now), std::string("OK");
        if (w == "state")
            return qmx.stateline() + " pty=" + (serial.isopen() ? serial.slavepath() : "-") +
                   " openers=" + std::to_string(serial.openers()) + " baud=" + std::to_string(baud) +
                   " gpib=" + (gpibup ? gpibsock : "-") + " " + faults.text();
        if (w == "hangup") {
            if (!msarg(1, v))
                v = 0;
            hangup(now, v);
            return "OK hung up" + (v > 0 ? " for " + a[1] + " ms" : std::string(" until reconnect"));
        }
        if (w == "reconnect")
            return reconnect(now);
        if (w == "fault") {
            std::string f = a.size() > 1 ? a[1] : "";
            std::string arg = a.size() > 2 ? a[2] : "";
            bool off = arg == "off";
            if (f == "clear") {
                faults = Faults{};
                qmx.setsilent(false);
            } else if (f == "silence" && (arg == "on" || off)) {
                faults.silence = !off;
                qmx.setsilent(!off);
            } else if (f == "slow" && (off || (msarg(2, v) && v > 0)))
                faults.slowcps = off ? 0 : v;
            else if (f == "fragment" && (off || msarg(2, v)))
                faults.fragment = off ? 0 : v / 1000.0;
            else if (f == "late" && (off || msarg(2, v)))
                faults.late = off ? 0 : v / 1000.0;
            else if (f == "garbage" && (arg.empty() || off || msarg(2, v)))
                faults.garbage = off ? 0 : arg.empty() ? 1 : static_cast<long>(v);
            else if (f == "babble" && (arg == "on" || off))
                faults.babble = !off;
            else
                return "ERR usage: fault silence on|off, slow CPS|off, fragment MS|off, late MS|off, "
                       "garbage [N]|off, babble on|off, clear";
            trace.line('*', "fault " + f + (arg.empty() ? "" : " " + arg), now);
            return "OK " + faults.text();
        }
        std::string r = qmx.control(line, now);
        if (!r.empty()) {
            trace.line('*', line, now);
            return r;
        }
        return "ERR unknown command: " + w + " (try help)";
    };

    auto serialline = [&](const std::string& line, const std::string& raw) {
        double now = monotime();
        trace.line('<', line, now);
        qmx.command(Link::serial, line, now);
    };
    auto gpibcommand = [&](const std::string& line, const std::string& raw, double now) {
        trace.line('<', line, now);
        qmx.command(Link::gpib, line, now);
    };
    auto talk = [&](double now, std::string& line) {
        if (faults.silence || !qmx.talk(now, line))
            return false;
        trace.line('>', line, now);
        return true;
    };

    while (!quit && !stopflag) {
        double now = monotime();
        if (now >= hangupuntil)
            reconnect(now);
        qmx.advance(now);
        serial.service(now);
        gpib.service(now, talk);

        if (showpanel) {
            std::string d = qmx.displayline();
            if (d != shown) {
                shown = d;
                std::fprintf(stderr, "\r\033[K%s", d.c_str());
                std::fflush(stderr);
            }
        }

        double deadline = std::min({qmx.deadline(), serial.deadline(), gpib.deadline(), hangupuntil});
        std::vector<pollfd> fds;
        serial.pollfds(fds);
        gpib.pollfds(fds);
        size_t ctlbase = fds.size();
        if (ctllisten >= 0)
            fds.push_back({ctllisten, POLLIN, 0});
        for (auto& c : ctlclients)
            fds.push_back({c.fd, POLLIN, 0});

        timespec ts{};
        timespec* tsp = nullptr;
        if (deadline < never) {
            double wait = std::max(0.0, deadline - monotime());
            if (wait > 3600)
                wait = 3600;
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
            for (int s : {SIGTERM, SIGINT, SIGHUP})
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
        serial.handle(fds, now, serialline);
        if (serial.dead()) {
            // The slave was hung up under us (the session that had it as its
            // terminal ended): a new line behind the same symlink, as after
            // a hang-up, instead of a descriptor that polls ready for ever.
            trace.line('*', "line hung up by the other end", now);
            serial.close();
            std::string e;
            if (serial.open(linkpath, e))
                trace.line('*', "line up on " + serial.slavepath(), now);
            else
                std::fprintf(stderr, "qmxsim: %s\n", e.c_str());
        }
        gpib.handle(fds, now, gpibcommand, talk);

        if (ctllisten >= 0) {
            std::vector<size_t> gone;
            for (size_t i = 0; i < ctlclients.size(); ++i) {
                const pollfd& p = fds[ctlbase + 1 + i];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                char buf[2048];
                ssize_t r = read(ctlclients[i].fd, buf, sizeof buf);
                if (r <= 0) {
                    gone.push_back(i);
                    continue;
                }
                std::string& in = ctlclients[i].in;
                in.append(buf, static_cast<size_t>(r));
                for (size_t nl; (nl = in.find('\n')) != std::string::npos;) {
                    std::string line = in.substr(0, nl);
                    in.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    std::string rep = linkcontrol(line, monotime()) + "\n";
                    if (send(ctlclients[i].fd, rep.data(), rep.size(), MSG_NOSIGNAL) < 0)
                        break;
                }
                if (in.size() > 65536)
                    in.clear();
            }
            for (size_t k = gone.size(); k-- > 0;) {
                close(ctlclients[gone[k]].fd);
                ctlclients.erase(ctlclients.begin() + static_cast<long>(gone[k]));
            }
            if (fds[ctlbase].revents & POLLIN) {
                int fd;
                while ((fd = accept4(ctllisten, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
                    ctlclients.push_back({fd, ""});
            }
        }
    }

    if (showpanel)
        std::fputs("\n", stderr);
    serial.close();
    gpib.shutdown();
    if (ctllisten >= 0) {
        close(ctllisten);
        ::unlink(controlpath.c_str());
    }
    return 0;
}
