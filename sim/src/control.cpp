// The control channel: a Unix stream socket taking one command per line and
// answering one "OK ..." or "ERR ..." line. The simulator's own commands (the
// line, its faults, the trace) are here; the rest go to the instrument.
// Also "qmxsim ctl", the one-command client.
#include "simulator.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace qmxsim {

namespace {

// Holds no line feed, since ctlclient() takes the first one as the end of the reply.
const char* helpline =
    "OK state status display startstop sync index mode N [n] trigger [N] turn PULSES reject-next [MNE] [N] "
    "autotest-fail buffer-full overlap-timeout encoder-error overrange A|B boards A|B|AB power-on "
    "set KEY VALUE fault silence|slow|fragment|late|garbage|babble ... fault clear hangup [MS] reconnect "
    "note TEXT quit";

// The words of a control line, runs of spaces between them.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> a;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = line.find(' ', i);
        // When only spaces are left, i has reached the end of the line and this test keeps an
        // empty word out. "fault  slow 50 " gives exactly three words.
        if (i < line.size())
            a.push_back(line.substr(i, j == std::string::npos ? std::string::npos : j - i));
        i = j == std::string::npos ? line.size() : j;
    }
    return a;
}

// Word i as a number of at least 0 (milliseconds, characters per second, a count).
bool msarg(const std::vector<std::string>& a, size_t i, double& v)
{
    if (i >= a.size())
        return false;
    char* end = nullptr;
    v = std::strtod(a[i].c_str(), &end);
    // The whole word has to be a number: "2.5" passes, "50ms" stops at the m and is refused, and
    // so is NaN, which fails the comparison. v is overwritten even on refusal, so callers use it
    // only after success or set it again.
    return end && *end == '\0' && v >= 0;
}

}  // namespace

bool Simulator::listencontrol(std::string& err)
{
    const std::string& path = opt_.controlpath;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // Equality is refused too, because the copy below also needs room for the terminating zero.
    if (path.size() >= sizeof a.sun_path) {
        err = path + ": path too long";
        return false;
    }
    std::strcpy(a.sun_path, path.c_str());
    ::unlink(path.c_str());
    // bind() fails with EADDRINUSE on a path that exists, which is why the old socket file is
    // removed first.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        // The error text is built before close(), which could change errno.
        err = path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    ctllisten_ = fd;
    return true;
}

// Returns the reply without its line feed, which servecontrol() adds. The names tested here come
// first, so a command of the same name in the instrument would not be reached.
std::string Simulator::control(const std::string& line, double now)
{
    std::vector<std::string> a = words(line);
    if (a.empty())
        return "ERR empty command";
    const std::string& w = a[0];
    double v = 0;
    if (w == "help")
        return helpline;
    if (w == "quit") {
        quit_ = true;
        return "OK bye";
    }
    // Cuts the text from the raw line rather than from the words, so "note a  b" keeps both
    // spaces. The length test covers a bare "note", which traces an empty text.
    if (w == "note")
        return trace_.line('*', line.size() > 5 ? line.substr(5) : "", now), std::string("OK");
    if (w == "state")
        return qmx_.stateline() + " pty=" + (serial_.isopen() ? serial_.slavepath() : "-") +
               " openers=" + std::to_string(serial_.openers()) + " baud=" + std::to_string(opt_.baud) +
               " gpib=" + (gpibup_ ? opt_.gpibsock : "-") + " " + faults_.text();
    if (w == "hangup") {
        // A missing or unreadable time counts as 0, which the reply reports as "until reconnect".
        // Above 0, msarg() has succeeded, so a[1] exists: "hangup 500" answers "OK hung up for 500
        // ms".
        if (!msarg(a, 1, v))
            v = 0;
        hangup(now, v);
        return "OK hung up" + (v > 0 ? " for " + a[1] + " ms" : std::string(" until reconnect"));
    }
    if (w == "reconnect")
        return reconnect(now);
    if (w == "fault")
        return fault(a, now);
    // The instrument gets the whole line and does its own splitting. An empty string from it means
    // that it does not know the command; any other reply is passed on, and the line is traced.
    std::string r = qmx_.control(line, now);
    if (!r.empty()) {
        trace_.line('*', line, now);
        return r;
    }
    return "ERR unknown command: " + w + " (try help)";
}

// "fault NAME [ARG]": a fault of the line on or off.
std::string Simulator::fault(const std::vector<std::string>& a, double now)
{
    // Missing words become empty strings, so the tests below can compare them without looking at
    // the size of a.
    std::string f = a.size() > 1 ? a[1] : "";
    std::string arg = a.size() > 2 ? a[2] : "";
    bool off = arg == "off";
    // Stays 0 when the argument is "off", as that is tested before msarg() runs. "garbage" with no
    // number means one reply, and emit() counts the number down with each reply it replaces.
    double v = 0;
    if (f == "clear") {
        // The instrument is told of silence separately, so resetting faults_ alone would leave it
        // silent.
        faults_ = Faults{};
        qmx_.setsilent(false);
    } else if (f == "silence" && (arg == "on" || off)) {
        faults_.silence = !off;
        qmx_.setsilent(!off);
    } else if (f == "slow" && (off || (msarg(a, 2, v) && v > 0)))
        faults_.slowcps = off ? 0 : v;
    else if (f == "fragment" && (off || msarg(a, 2, v)))
        faults_.fragment = off ? 0 : v / 1000.0;
    else if (f == "late" && (off || msarg(a, 2, v)))
        faults_.late = off ? 0 : v / 1000.0;
    else if (f == "garbage" && (arg.empty() || off || msarg(a, 2, v)))
        faults_.garbage = off ? 0 : arg.empty() ? 1 : static_cast<long>(v);
    else if (f == "babble" && (arg == "on" || off))
        faults_.babble = !off;
    else
        return "ERR usage: fault silence on|off, slow CPS|off, fragment MS|off, late MS|off, "
               "garbage [N]|off, babble on|off, clear";
    // Only an accepted fault gets this far. Times are kept in seconds and shown in milliseconds:
    // "late 250" is stored as 0.25 and answered as late=250.
    trace_.line('*', "fault " + f + (arg.empty() ? "" : " " + arg), now);
    return "OK " + faults_.text();
}

// Lines from the control clients (their descriptors follow the listening one
// at fds[base]), clients that left, and new ones.
void Simulator::servecontrol(const std::vector<pollfd>& fds, size_t base)
{
    // Clients are only noted here and removed after the loop, because client i must keep matching
    // fds[base + 1 + i].
    std::vector<size_t> gone;
    for (size_t i = 0; i < ctlclients_.size(); ++i) {
        const pollfd& p = fds[base + 1 + i];
        // A hang-up or error also leads to read(), whose result of 0 or less marks the client as
        // gone.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        char buf[2048];
        ssize_t r = read(ctlclients_[i].fd, buf, sizeof buf);
        if (r <= 0) {
            gone.push_back(i);
            continue;
        }
        // Keeps an unfinished line between calls. A command split over two reads waits for its
        // line feed, and several commands in one read are answered in order.
        std::string& in = ctlclients_[i].in;
        in.append(buf, static_cast<size_t>(r));
        for (size_t nl; (nl = in.find('\n')) != std::string::npos;) {
            std::string line = in.substr(0, nl);
            in.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::string rep = control(line, monotime()) + "\n";
            // MSG_NOSIGNAL turns a write to a departed client into an error; without it SIGPIPE
            // could end the simulator.
            if (send(ctlclients_[i].fd, rep.data(), rep.size(), MSG_NOSIGNAL) < 0)
                break;
        }
        // What normally remains is a line with no end yet. Past 64 KiB it is dropped without a
        // reply, so that a client cannot make the buffer grow forever.
        if (in.size() > 65536)
            in.clear();
    }
    // Goes from the highest index down, since erasing shifts the later entries. With 1 and 3 gone,
    // 3 is erased first and 1 still names the right client.
    for (size_t k = gone.size(); k-- > 0;) {
        ::close(ctlclients_[gone[k]].fd);
        ctlclients_.erase(ctlclients_.begin() + static_cast<long>(gone[k]));
    }
    // New clients come last because fds has no entry for them; they are first read on a later
    // call. The listening socket does not block, so the loop ends once no connection is waiting.
    if (fds[base].revents & POLLIN) {
        int fd;
        while ((fd = accept4(ctllisten_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
            ctlclients_.push_back({fd, ""});
    }
}

// The exit status is 0 for a reply starting with "OK", 1 for any other reply, and 2 for wrong
// usage, a failed connection or write, or no reply.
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
        // The 10 seconds apply to each wait, not to the whole reply. On a time-out, whatever has
        // already arrived is still printed.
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
    ::close(fd);
    if (reply.empty()) {
        std::fputs("qmxsim ctl: no reply\n", stderr);
        return 2;
    }
    // Without a line feed find() gives npos, and substr() then keeps the whole text.
    reply = reply.substr(0, reply.find('\n'));
    std::puts(reply.c_str());
    return reply.rfind("OK", 0) == 0 ? 0 : 1;
}

}  // namespace qmxsim
