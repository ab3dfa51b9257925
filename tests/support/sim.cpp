// Test support: starts and stops qmxsim for a unit test, talks to its control
// socket and reads its trace. Every wait here is a poll() with a deadline:
// inotify for files that appear or grow, a pidfd for the simulator's end.
#include "tests/support/sim.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/globals.h"
#include "link/transport.h"

namespace simh {
namespace {

long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string readwhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Waits until pred() holds, re-checking whenever something in `dir` is
// created, written or moved, at most timeout_ms. The check comes after the
// watch is set so that nothing happening in between is missed.
template <class Pred>
bool waitindir(const std::string& dir, int timeout_ms, Pred pred)
{
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in >= 0)
        inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_CLOSE_WRITE | IN_ATTRIB);
    const long long deadline = nowms() + timeout_ms;
    bool ok = false;
    for (;;) {
        if (pred()) {
            ok = true;
            break;
        }
        long long left = deadline - nowms();
        if (left <= 0)
            break;
        if (in < 0)
            break;
        pollfd p{in, POLLIN, 0};
        // A bounded slice so that a change inotify cannot see (a socket bound
        // by another process shows as IN_CREATE, but be safe) is still found.
        int r = poll(&p, 1, static_cast<int>(left < 200 ? left : 200));
        if (r > 0) {
            char buf[4096];
            while (read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    if (in >= 0)
        close(in);
    return ok;
}

bool exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The "pty <path>" line of the simulator's standard output, or "".
std::string ptyline(const std::string& outfile)
{
    std::string text = readwhole(outfile);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("pty ", 0) == 0 && lines.good())  // a whole line only
            return line.substr(4);
    }
    return "";
}

}  // namespace

std::string output(const sim& s)
{
    return readwhole(s.dir + "/out");
}

sim start(const std::vector<std::string>& extraargs)
{
    sim s;
    char tmpl[] = "/tmp/qmxsimXXXXXX";
    if (!mkdtemp(tmpl)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return s;
    }
    s.dir = tmpl;
    s.control = s.dir + "/ctl";
    s.trace = s.dir + "/trace";
    s.gpibsock = s.dir + "/gpib";
    s.link = s.dir + "/tty";
    const std::string outfile = s.dir + "/out";

    std::vector<std::string> args = {QMXSIM_PATH, "--link", s.link, "--control", s.control,
                                     "--trace", s.trace, "--gpib-socket", s.gpibsock, "--quiet"};
    args.insert(args.end(), extraargs.begin(), extraargs.end());

    int out = open(outfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        // The simulator goes with the test that started it, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(out, 1);
        dup2(out, 2);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (out >= 0)
        close(out);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return s;
    }
    s.pid = pid;

    bool up = waitindir(s.dir, 10000, [&] {
        s.pty = ptyline(outfile);
        return !s.pty.empty() && exists(s.control);
    });
    if (!up) {
        ADD_FAILURE() << "qmxsim did not come up; its output:\n" << output(s);
        stop(s);
        s.pid = -1;
    }
    return s;
}

void stop(sim& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        int pfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
        bool gone = false;
        if (pfd >= 0) {
            pollfd p{pfd, POLLIN, 0};
            gone = poll(&p, 1, 3000) > 0;
            close(pfd);
        }
        if (!gone)
            kill(s.pid, SIGKILL);
        int status = 0;
        waitpid(s.pid, &status, 0);
        s.pid = -1;
    }
    if (!s.dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s.dir, ec);
    }
}

std::string ctl(const sim& s, const std::string& command)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, s.control.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        ADD_FAILURE() << "control socket " << s.control << ": " << std::strerror(errno);
        return "";
    }
    std::string line = command + "\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return "";
    }
    std::string reply;
    const long long deadline = nowms() + 5000;
    for (;;) {
        size_t nl = reply.find('\n');
        if (nl != std::string::npos) {
            reply.resize(nl);
            break;
        }
        long long left = deadline - nowms();
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
    return reply;
}

std::vector<std::string> received(const sim& s)
{
    // One trace line per event: "<seconds.micros> <direction> <text>", the
    // direction "<" for a command received; \r, \n, \\ and \xNN escapes.
    std::vector<std::string> cmds;
    std::string text = readwhole(s.trace);
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            break;  // a line still being written
        std::string line = text.substr(at, nl - at);
        at = nl + 1;
        size_t sp = line.find(' ');
        if (sp == std::string::npos || line.compare(sp, 3, " < ") != 0)
            continue;
        std::string cmd;
        for (size_t i = sp + 3; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                cmd += line[i];
                continue;
            }
            char e = line[++i];
            if (e == 'r')
                cmd += '\r';
            else if (e == 'n')
                cmd += '\n';
            else if (e == 'x' && i + 2 < line.size()) {
                cmd += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                cmd += e;
        }
        cmds.push_back(cmd);
    }
    return cmds;
}

bool waitreceived(const sim& s, size_t count, int timeout_ms)
{
    return waitindir(s.dir, timeout_ms, [&] { return received(s).size() >= count; });
}

void connectserial(const sim& s)
{
    closecom();
    comportpath[1] = s.pty;
    linktype = 1;
    comport = 1;
    linkstate = 2;
    if (opencom() == 0) {
        linkstate = 1;
        clearbufrs();
        if (testcom() == 0)
            linkstate = 0;
    }
    readmode = serialreadmode;
}

void connectgpib(const sim& s)
{
    closecom();
    setenv("QMXSIM_GPIB_SOCKET", s.gpibsock.c_str(), 1);
    gpiblibname = QMXGPIB_PATH;
    linktype = 2;
    linkstate = 2;
    if (opencom() == 0) {
        linkstate = 1;
        if (testcom() == 0)
            linkstate = 0;
    }
    readmode = 1;
}

}  // namespace simh
