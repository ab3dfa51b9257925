// The tests' own client of qmxsim: the harness's start at a fast baud rate,
// a raw pty line and the GPIB library through dlopen. Every wait is a poll()
// with a deadline.
#include "client.h"

#include <gtest/gtest.h>

#include <chrono>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

namespace {

// The steady clock keeps the deadlines right when the system time is changed.
long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Sim start(const std::vector<std::string>& extra)
{
    std::vector<std::string> args = extra;
    bool baud = false;
    for (auto& a : extra)
        baud = baud || a == "--baud";
    // A test that brings its own --baud keeps it; otherwise the pair goes in front and the order
    // of extra is unchanged.
    if (!baud)
        args.insert(args.begin(), {"--baud", "115200"});
    return simharness::start(args);
}

Line::Line(const std::string& path)
{
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK leaves
    // all waiting to poll(). Raw mode below switches off echo and CR/LF translation, so replies
    // arrive byte for byte.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        return;
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    tcsetattr(fd_, TCSANOW, &t);
}

Line::~Line()
{
    if (fd_ >= 0)
        close(fd_);
}

// write() may take only part of the command, so done marks how far it got. When nothing is taken,
// the loop waits up to 1 s for room and then gives up without a report; the test notices by the
// absent reply.
void Line::send(const std::string& command)
{
    std::string s = command + "\r\n";
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = write(fd_, s.data() + done, s.size() - done);
        if (w > 0)
            done += static_cast<size_t>(w);
        else {
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 1000) <= 0)
                return;
        }
    }
}

// Bytes after the terminator stay in pending_ for the next call: "A\r\nB" read until "\r\n"
// returns "A\r\n" and keeps "B". On a timeout or read error everything received is returned and
// pending_ emptied, so the caller recognises failure by the missing terminator.
std::string Line::readuntil(const std::string& until, int timeout_ms)
{
    long long end = nowms() + timeout_ms;
    std::string& r = pending_;
    for (;;) {
        size_t at = r.find(until);
        if (at != std::string::npos) {
            std::string out = r.substr(0, at + until.size());
            r.erase(0, at + until.size());
            return out;
        }
        long long left = end - nowms();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[8192];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        r.append(buf, static_cast<size_t>(n));
    }
    std::string out = r;
    r.clear();
    return out;
}

// One entry per read(), which shows how a reply was broken up on its way. The search runs over
// all, since the terminator itself may be split between two pieces. Bytes left in pending_ are not
// looked at.
std::vector<std::string> Line::pieces(const std::string& until, int timeout_ms)
{
    std::vector<std::string> out;
    std::string all;
    long long end = nowms() + timeout_ms;
    while (all.find(until) == std::string::npos) {
        long long left = end - nowms();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[8192];
        ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.emplace_back(buf, static_cast<size_t>(n));
        all += out.back();
    }
    return out;
}

std::string Line::query(const std::string& command, int timeout_ms)
{
    send(command);
    std::string r = readuntil("\r\n", timeout_ms);
    // Only a complete reply loses its CR LF; one cut short by the timeout is returned as it came.
    if (r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0)
        r.resize(r.size() - 2);
    return r;
}

bool Line::quiet(int timeout_ms)
{
    // Bytes an earlier readuntil() left over count as noise too, though poll() would no longer see
    // them.
    if (!pending_.empty())
        return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 0;
}

// Ones are gathered in seen over all readings, so a bit that shows in a single reply is not lost
// to the caller. pos counts from 1 at the left: pos 3 is seen[2].
bool waitstatus1(Line& l, int pos, std::string& seen, int timeout_ms)
{
    if (seen.size() != 8)
        seen = "00000000";
    long long end = nowms() + timeout_ms;
    while (nowms() < end) {
        std::string w = l.query("STB,1");
        if (w.size() != 8)
            continue;
        for (int i = 0; i < 8; ++i)
            if (w[i] == '1')
                seen[i] = '1';
        if (seen[pos - 1] == '1')
            return true;
    }
    return false;
}

std::vector<std::string> readblock(Line& l, int timeout_ms)
{
    l.send("ENQ");
    std::string b = l.readuntil("\x1a", timeout_ms);
    std::vector<std::string> lines;
    // The block holds many CR LF lines, so only the 0x1a at its end proves it complete. Without it
    // the test fails and no lines are returned.
    if (b.empty() || b.back() != '\x1a') {
        ADD_FAILURE() << "block without end-of-data: " << b.size() << " bytes";
        return lines;
    }
    b.pop_back();
    size_t from = 0;
    while (from < b.size()) {
        size_t e = b.find("\r\n", from);
        if (e == std::string::npos) {
            ADD_FAILURE() << "block line without CR LF";
            break;
        }
        lines.push_back(b.substr(from, e - from));
        from = e + 2;
    }
    return lines;
}

// Status word 1 is asked before each ENQ, and the first reading without bit 6 ends the list, so no
// ENQ is sent without a value announced.
std::vector<std::string> readimmediate(Line& l, int timeout_ms)
{
    std::vector<std::string> lines;
    long long end = nowms() + timeout_ms;
    while (nowms() < end) {
        std::string w = l.query("STB,1");
        if (!bit(w, 6))
            break;
        lines.push_back(l.query("ENQ"));
    }
    return lines;
}

bool Gpib::load()
{
    handle = dlopen(QMXGPIB_LIB, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    // dlsym() returns an untyped address, which is cast to the type of the member it fills. A
    // missing name leaves a null pointer, which the check at the end turns into false. ibsta,
    // iberr and ibcnt are variables of the library, hence the *ibcnt in query().
    auto sym = [&](auto& f, const char* name) {
        f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle, name));
    };
    sym(ibfind, "ibfind");
    sym(ibdev, "ibdev");
    sym(ibonl, "ibonl");
    sym(ibpad, "ibpad");
    sym(ibeos, "ibeos");
    sym(ibeot, "ibeot");
    sym(ibtmo, "ibtmo");
    sym(ibconfig, "ibconfig");
    sym(ibwrt, "ibwrt");
    sym(ibrd, "ibrd");
    sym(ThreadIbsta, "ThreadIbsta");
    sym(ThreadIberr, "ThreadIberr");
    sym(ThreadIbcnt, "ThreadIbcnt");
    sym(ibsta, "ibsta");
    sym(iberr, "iberr");
    sym(ibcnt, "ibcnt");
    return ibfind && ibdev && ibonl && ibpad && ibeos && ibeot && ibtmo && ibconfig && ibwrt && ibrd &&
           ThreadIbsta && ThreadIberr && ThreadIbcnt && ibsta && iberr && ibcnt;
}

std::string Gpib::query(int ud, const std::string& command, long size)
{
    ibwrt(ud, command.data(), static_cast<long>(command.size()));
    std::string buf(static_cast<size_t>(size), ' ');
    ibrd(ud, buf.data(), size);
    // The buffer is cut to the count the read left in ibcnt; a negative count gives an empty
    // reply.
    return buf.substr(0, static_cast<size_t>(std::max(0, static_cast<int>(*ibcnt))));
}

}  // namespace simtest
