// The RS-232 line on a pseudo-terminal: the pty and its symlink, the openers
// of the slave, command lines in, replies out paced at the baud rate. Nothing
// blocks: the main loop waits in ppoll() until a descriptor is ready or until
// deadline().
#include "links.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace qmxsim {

double monotime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {
constexpr size_t maxinput = 8192;  // a line longer than this is discarded up to its LF
constexpr double never = 1e300;
}  // namespace

bool SerialLink::open(const std::string& symlinkpath, std::string& err)
{
    link_ = symlinkpath;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        err = std::string("pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) {
        err = std::string("ptsname: ") + std::strerror(errno);
        return false;
    }
    slave_ = name;
    // Our own slave descriptor keeps the line up while the program closes and
    // reopens its end; raw so that nothing we send is echoed or translated
    // before the program sets its own modes.
    slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_fd_ < 0) {
        err = std::string(name) + ": " + std::strerror(errno);
        return false;
    }
    termios t{};
    tcgetattr(slave_fd_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_fd_, TCSANOW, &t);
    // Opens and closes of the slave by others: a last close ends what the
    // line was carrying, and exclusive mode must not outlive its owner.
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ >= 0)
        inotify_add_watch(inotify_, name, IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
    openers_ = 0;
    dead_ = false;
    inbuf_.clear();
    discarding_ = false;
    if (!link_.empty()) {
        std::string tmp = link_ + ".new" + std::to_string(getpid());
        ::unlink(tmp.c_str());
        if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_.c_str()) != 0) {
            err = link_ + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            return false;
        }
    }
    return true;
}

void SerialLink::close()
{
    for (int* fd : {&master_, &slave_fd_, &inotify_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    out_.clear();
    blocked_ = false;
    if (!link_.empty())
        ::unlink(link_.c_str());
}

void SerialLink::queue(Segment s, double now)
{
    if (master_ < 0)
        return;
    s.notbefore = std::max(s.notbefore, now);
    out_.push_back(std::move(s));
}

size_t SerialLink::queued() const
{
    size_t n = 0;
    for (const Segment& s : out_)
        n += s.bytes.size() - s.pos;
    return n;
}

void SerialLink::pollfds(std::vector<pollfd>& fds)
{
    pollindex_ = fds.size();
    if (master_ < 0)
        return;
    fds.push_back({inotify_, POLLIN, 0});  // a negative descriptor is left out by poll
    fds.push_back({master_, static_cast<short>(POLLIN | (blocked_ ? POLLOUT : 0)), 0});
}

void SerialLink::handle(const std::vector<pollfd>& fds, double now, const Lines& lines)
{
    if (master_ < 0 || pollindex_ + 1 >= fds.size())
        return;
    if (inotify_ >= 0 && (fds[pollindex_].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
        alignas(inotify_event) char buf[4096];
        ssize_t n;
        while ((n = read(inotify_, buf, sizeof buf)) > 0) {
            for (ssize_t i = 0; i < n;) {
                auto* e = reinterpret_cast<inotify_event*>(buf + i);
                if (e->mask & IN_IGNORED) {
                    // The watch is gone with the slave's node; nothing more comes.
                    ::close(inotify_);
                    inotify_ = -1;
                    break;
                }
                if (e->mask & IN_OPEN)
                    ++openers_;
                if (e->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
                    // EIO: our own slave was hung up with the session that had
                    // the line as its terminal; it no longer holds the line.
                    if (ioctl(slave_fd_, TIOCNXCL) != 0 && errno == EIO)
                        dead_ = true;
                    if (openers_ > 0 && --openers_ == 0) {
                        // Nobody listens any more: what was on the wire is gone.
                        tcflush(slave_fd_, TCIFLUSH);
                        out_.clear();
                        blocked_ = false;
                    }
                }
                i += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
            if (inotify_ < 0)
                break;
        }
        if (inotify_ >= 0 && n <= 0 && (n == 0 || (errno != EAGAIN && errno != EINTR))) {
            ::close(inotify_);
            inotify_ = -1;
        }
    }
    const pollfd& m = fds[pollindex_ + 1];
    if (m.revents & POLLOUT)
        blocked_ = false;
    if (m.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
        char buf[4096];
        ssize_t n;
        bool got = false;
        while ((n = read(master_, buf, sizeof buf)) > 0) {
            got = true;
            for (ssize_t i = 0; i < n; ++i) {
                char c = buf[i];
                if (c == '\n') {
                    std::string raw = inbuf_ + "\n";
                    std::string line = inbuf_;
                    if (!line.empty() && line.back() == '\r')
                        line.pop_back();
                    inbuf_.clear();
                    if (discarding_) {
                        discarding_ = false;
                        continue;
                    }
                    lines(line, raw);
                } else if (!discarding_) {
                    inbuf_ += c;
                    if (inbuf_.size() > maxinput) {
                        // Far too long for any command: hand it on to be rejected.
                        std::string raw = inbuf_;
                        inbuf_.clear();
                        discarding_ = true;
                        lines(raw, raw);
                    }
                }
            }
        }
        // Ready but nothing to read: the slave side hung up (EIO) and the
        // master would poll ready on every turn from now on.
        if (!got && (n == 0 || (errno != EAGAIN && errno != EINTR)))
            dead_ = true;
    }
}

void SerialLink::service(double now)
{
    while (master_ >= 0 && !out_.empty() && !blocked_) {
        Segment& s = out_.front();
        double ct = s.chartime > 0 ? s.chartime : chartime_;
        if (s.start < 0) {
            s.start = std::max(s.notbefore, linefree_ + s.gap);
            linefree_ = s.start;
        }
        if (linefree_ > now)
            return;
        // Characters whose start time has come, one character time apart.
        size_t due = static_cast<size_t>(std::floor((now - linefree_) / ct)) + 1;
        size_t n = std::min({due, s.bytes.size() - s.pos, static_cast<size_t>(4096)});
        ssize_t w = write(master_, s.bytes.data() + s.pos, n);
        if (w < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                blocked_ = true;
            else
                out_.clear();
            return;
        }
        s.pos += static_cast<size_t>(w);
        linefree_ += static_cast<double>(w) * ct;
        if (static_cast<size_t>(w) < n)
            blocked_ = true;
        if (s.pos == s.bytes.size())
            out_.pop_front();
    }
}

double SerialLink::deadline() const
{
    if (master_ < 0 || out_.empty() || blocked_)
        return never;
    const Segment& s = out_.front();
    if (s.start < 0)
        return std::max(s.notbefore, linefree_ + s.gap);
    return linefree_;
}

}  // namespace qmxsim
