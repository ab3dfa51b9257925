// The serial channel on a Linux tty with termios: the PC-style open text is
// parsed into the port's settings, the port is opened non-blocking, raw and
// exclusive, and every wait is a poll() with a deadline.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace plat {

namespace {

// The program's error numbers (as its error trap knows them).
constexpr int e_timeout = 24;      // device time-out
constexpr int e_io = 57;           // device I/O error
constexpr int e_badtext = 64;      // bad file name: the open text is malformed
constexpr int e_unavailable = 68;  // device unavailable: missing, busy, not a tty
constexpr int e_permission = 70;   // permission denied
constexpr int e_open = 55;         // file already open

constexpr int linewaitms = 1000;  // CTS/DSR and output room before a write

struct channel {
    int fd = -1;
    bool lfaftercr = false;
    bool hungup = false;
    int counted = 0;   // characters serwait() saw waiting, not yet reported by sercount()
    bool woke = true;  // serwait() found the line readable; the next empty count looks for a hang-up
    double chartime = 10.0 / 9600;  // seconds per character on the line: start, data, parity and stop bits
    std::string device;
};

channel ch;
std::string reason;

bool number(std::string_view s, int& out)
{
    if (s.empty())
        return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> split(std::string_view s, char sep)
{
    std::vector<std::string_view> parts;
    for (;;) {
        size_t at = s.find(sep);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        s.remove_prefix(at + 1);
    }
}

bool upperequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i])
            return false;
    }
    return true;
}

speed_t speedof(int baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

// CTS and DSR where the device has modem lines; a device without them (a
// pseudo-terminal answers TIOCMGET with an error) counts as having both.
bool nolines = false;  // the open device answered TIOCMGET with an error once

bool linespresent(int fd)
{
    if (nolines)
        return true;
    int bits = 0;
    if (ioctl(fd, TIOCMGET, &bits) != 0) {
        nolines = errno == ENOTTY || errno == EINVAL;
        return true;
    }
    return (bits & TIOCM_CTS) && (bits & TIOCM_DSR);
}

// Looks for a hang-up without waiting.
bool hangupnow(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR));
}

// Waits at most ms for CTS and DSR. The kernel offers no pollable event for
// modem lines (TIOCMIWAIT cannot time out), so the lines are looked at
// again every 10 ms, sleeping in poll() in between, and only while they are
// absent.
bool waitlines(int fd, int ms)
{
    const double deadline = monotime() + ms / 1000.0;
    for (;;) {
        if (linespresent(fd))
            return true;
        const double left = deadline - monotime();
        if (left <= 0)
            return false;
        poll(nullptr, 0, left < 0.010 ? static_cast<int>(left * 1000.0) + 1 : 10);
    }
}

// Whether the tty open on fd is the program's own terminal: /dev/tty itself,
// the controlling terminal, or the terminal of standard input, output or
// error. Opened as the instrument line it would take the operator's keys
// for replies.
bool ownterminal(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    if (st.st_rdev == makedev(5, 0))
        return true;
    for (int std = 0; std <= 2; ++std) {
        struct stat s {};
        if (isatty(std) && fstat(std, &s) == 0 && S_ISCHR(s.st_mode) && s.st_rdev == st.st_rdev)
            return true;
    }
    // Field 7 of /proc/self/stat: the controlling terminal's device number.
    bool own = false;
    if (FILE* f = std::fopen("/proc/self/stat", "re")) {
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = '\0';
        // The command name (field 2) is in parentheses and may hold blanks.
        if (const char* p = std::strrchr(buf, ')')) {
            int ttynr = 0;
            if (std::sscanf(p + 1, " %*c %*d %*d %*d %d", &ttynr) == 1 && ttynr != 0) {
                const dev_t ctty = makedev((static_cast<unsigned>(ttynr) >> 8) & 0xfff,
                                           (static_cast<unsigned>(ttynr) & 0xff) |
                                               ((static_cast<unsigned>(ttynr) >> 12) & 0xfff00));
                own = ctty == st.st_rdev;
            }
        }
    }
    return own;
}

int fail(int number, std::string why)
{
    reason = std::move(why);
    return number;
}

}  // namespace

bool serparse(std::string_view text, seropts& out)
{
    // COMn:baud,p,bits,stop[,option...]
    seropts o;
    if (text.size() < 5 || !upperequal(text.substr(0, 3), "COM"))
        return false;
    size_t colon = text.find(':');
    if (colon == std::string_view::npos || !number(text.substr(3, colon - 3), o.port) || o.port < 1)
        return false;
    auto parts = split(text.substr(colon + 1), ',');
    if (parts.size() < 4)
        return false;
    if (!number(parts[0], o.baud) || speedof(o.baud) == 0)
        return false;
    if (parts[1].size() != 1)
        return false;
    o.parity = parts[1][0];
    if (o.parity >= 'a')
        o.parity = static_cast<char>(o.parity - 'a' + 'A');
    if (o.parity != 'N' && o.parity != 'E' && o.parity != 'O')
        return false;
    if (!number(parts[2], o.databits) || o.databits < 5 || o.databits > 8)
        return false;
    if (!number(parts[3], o.stopbits) || (o.stopbits != 1 && o.stopbits != 2))
        return false;
    for (size_t i = 4; i < parts.size(); ++i) {
        std::string_view opt = parts[i];
        int value = 0;
        if (upperequal(opt, "LF")) {
            o.lfaftercr = true;
        } else if (opt.size() > 2 && upperequal(opt.substr(0, 2), "OP") && number(opt.substr(2), value) &&
                   value >= 0) {
            o.openwaitms = value;
        } else if (upperequal(opt, "RS")) {
            // no RTS: nothing to do without flow control
        } else if (opt.size() >= 2 &&
                   (upperequal(opt.substr(0, 2), "CS") || upperequal(opt.substr(0, 2), "DS") ||
                    upperequal(opt.substr(0, 2), "CD")) &&
                   (opt.size() == 2 || number(opt.substr(2), value))) {
            // line time-outs of the PC's port; the write waits its fixed 1000 ms
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

int seropen(std::string_view opentext, const std::string& device)
{
    reason.clear();
    if (ch.fd >= 0)
        return fail(e_open, "the serial channel is already open on " + ch.device);
    seropts o;
    if (!serparse(opentext, o))
        return fail(e_badtext, "malformed serial open text \"" + std::string(opentext) + "\"");
    if (device.empty())
        return fail(e_unavailable, "COM" + std::to_string(o.port) + " has no device");

    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        switch (err) {
        case EACCES:
        case EPERM:
            return fail(e_permission,
                        "permission denied on " + device + " (is the user in the dialout group?)");
        case ENOENT:
        case ENODEV:
        case ENXIO: return fail(e_unavailable, "no serial port " + device);
        case EBUSY: return fail(e_unavailable, device + " is busy (in use by another program)");
        default: return fail(e_unavailable, device + ": " + std::strerror(err));
        }
    }
    bool exclusive = false;
    auto give_up = [&](int number, std::string why) {
        // The exclusive mark stays on the tty while anyone else holds it open.
        if (exclusive)
            ioctl(fd, TIOCNXCL);
        close(fd);
        return fail(number, std::move(why));
    };
    if (!isatty(fd))
        return give_up(e_unavailable, device + " is not a serial port");
    if (ownterminal(fd))
        return give_up(e_unavailable, device + " is this program's own terminal, not the instrument's line");
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return give_up(e_unavailable, device + " is busy (in use by another program)");
    if (ioctl(fd, TIOCEXCL) != 0)
        return give_up(e_unavailable, device + ": exclusive access refused: " + std::strerror(errno));
    exclusive = true;

    nolines = false;
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return give_up(e_unavailable, device + ": " + std::strerror(errno));
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | CSTOPB | PARENB | PARODD);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
    switch (o.databits) {
    case 5: t.c_cflag |= CS5; break;
    case 6: t.c_cflag |= CS6; break;
    case 7: t.c_cflag |= CS7; break;
    default: t.c_cflag |= CS8; break;
    }
    if (o.stopbits == 2)
        t.c_cflag |= CSTOPB;
    if (o.parity == 'E')
        t.c_cflag |= PARENB;
    else if (o.parity == 'O')
        t.c_cflag |= PARENB | PARODD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speedof(o.baud));
    cfsetospeed(&t, speedof(o.baud));
    if (tcsetattr(fd, TCSANOW, &t) != 0)
        return give_up(e_unavailable, device + ": settings refused: " + std::strerror(errno));
    tcflush(fd, TCIFLUSH);  // nothing from before the open belongs to us

    if (!waitlines(fd, o.openwaitms))
        return give_up(e_timeout, "CTS or DSR not present on " + device);
    ch.fd = fd;
    ch.lfaftercr = o.lfaftercr;
    ch.chartime = 10.0 / o.baud;
    ch.hungup = false;
    ch.device = device;
    return 0;
}

const std::string& serreason()
{
    return reason;
}

bool seropened()
{
    return ch.fd >= 0;
}

int serwrite(std::string_view bytes)
{
    if (ch.fd < 0)
        return fail(e_io, "the serial channel is not open");
    std::string out;
    out.reserve(bytes.size() + 4);
    for (char c : bytes) {
        out.push_back(c);
        if (c == '\r' && ch.lfaftercr)
            out.push_back('\n');
    }
    if (!waitlines(ch.fd, linewaitms))
        return fail(e_timeout, "CTS or DSR not present on " + ch.device);
    const double deadline = monotime() + linewaitms / 1000.0;
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = write(ch.fd, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            ch.hungup = errno == EIO;
            return fail(e_io, ch.device + ": " + std::strerror(errno));
        }
        const int left = static_cast<int>((deadline - monotime()) * 1000.0);
        pollfd p{ch.fd, POLLOUT, 0};
        if (left <= 0 || poll(&p, 1, left) == 0)
            return fail(e_timeout, "time-out writing to " + ch.device);
        if (p.revents & (POLLHUP | POLLERR)) {
            ch.hungup = true;
            return fail(e_io, ch.device + " hung up");
        }
    }
    return 0;
}

int sercount()
{
    if (ch.fd < 0)
        return -1;
    int n = ch.counted;  // counted by serwait() just now: at least that many wait
    ch.counted = 0;
    if (n > 0)
        return n;
    if (ioctl(ch.fd, FIONREAD, &n) != 0)
        return -1;
    if (n > 0)
        return n;
    // Nothing to read: a line that hung up looks the same to FIONREAD.
    // serwait() says when the line woke us with nothing to read, and only
    // then is it worth a look.
    if (ch.hungup || (ch.woke && hangupnow(ch.fd))) {
        ch.hungup = true;
        reason = ch.device + " hung up";
        return -1;
    }
    ch.woke = false;
    return 0;
}

int serread(std::string& out, int max)
{
    if (ch.fd < 0)
        return fail(e_io, "the serial channel is not open");
    ch.counted = 0;
    if (max <= 0)
        return 0;
    char buf[4096];
    while (max > 0) {
        ssize_t n = read(ch.fd, buf, static_cast<size_t>(max < 4096 ? max : 4096));
        if (n > 0) {
            out.append(buf, static_cast<size_t>(n));
            max -= static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return 0;
        ch.hungup = true;
        return fail(e_io, ch.device + (n == 0 ? " hung up" : ": " + std::string(std::strerror(errno))));
    }
    return 0;
}

int serwait(int timeout_ms, int settlechars)
{
    if (ch.fd < 0)
        return 0;
    const double deadline = monotime() + timeout_ms / 1000.0;
    if (settlechars > 0) {
        clocksleep(std::min(settlechars * ch.chartime, timeout_ms / 1000.0));
        int n = 0;
        if (ioctl(ch.fd, FIONREAD, &n) == 0 && n > 0) {
            ch.counted = n;
            return 1;
        }
    }
    for (;;) {
        int left = static_cast<int>((deadline - monotime()) * 1000.0 + 0.999);
        if (left < 0)
            left = 0;
        pollfd p{ch.fd, POLLIN, 0};
        int r = clockpoll(&p, 1, left);
        if (r > 0) {
            ch.woke = true;
            return 1;
        }
        if (r == 0 || errno != EINTR)
            return 0;
    }
}

int serunsent()
{
    int n = 0;
    if (ch.fd < 0 || ioctl(ch.fd, TIOCOUTQ, &n) != 0 || n < 0)
        return 0;
    return n;
}

double serchartime()
{
    return ch.chartime;
}

bool serhungup()
{
    if (ch.fd >= 0 && !ch.hungup && hangupnow(ch.fd))
        ch.hungup = true;
    return ch.fd >= 0 && ch.hungup;
}

int serfd()
{
    return ch.fd;
}

void serclose()
{
    if (ch.fd < 0)
        return;
    ioctl(ch.fd, TIOCNXCL);
    flock(ch.fd, LOCK_UN);
    close(ch.fd);
    ch = channel{};
}

}  // namespace plat
