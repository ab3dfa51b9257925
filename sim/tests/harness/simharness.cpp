// Starting, stopping and talking to qmxsim for a test. Every wait is a poll()
// with a deadline: the pipe of its standard output for the "pty" line, inotify
// on its folder for files that appear, grow or go, a pidfd for its end.
#include "simharness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simharness {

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
// created, written, moved or removed, at most timeout_ms. The check comes
// after the watch is set so that nothing happening in between is missed.
template <class Pred> bool waitindir(const std::string& dir, int timeout_ms, Pred pred)
{
    int in = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in >= 0)
        inotify_add_watch(in, dir.c_str(),
                          IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CLOSE_WRITE |
                              IN_ATTRIB);
    const long long deadline = nowms() + timeout_ms;
    bool ok = false;
    for (;;) {
        if (pred()) {
            ok = true;
            break;
        }
        long long left = deadline - nowms();
        if (left <= 0 || in < 0)
            break;
        pollfd p{in, POLLIN, 0};
        // A bounded slice so that a change inotify cannot see (a socket bound
        // by another process shows as IN_CREATE, but be safe) is still found.
        if (poll(&p, 1, static_cast<int>(left < 200 ? left : 200)) > 0) {
            char buf[4096];
            while (read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    if (in >= 0)
        close(in);
    return ok;
}

// The first line the child writes on the pipe, "" when none within timeout_ms.
std::string firstline(int fd, int timeout_ms)
{
    std::string line;
    const long long deadline = nowms() + timeout_ms;
    while (line.find('\n') == std::string::npos) {
        long long left = deadline - nowms();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return "";
        char buf[256];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            return "";
        line.append(buf, static_cast<size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

bool waitpath(const std::string& path, bool gone, int timeout_ms)
{
    struct stat st;
    return waitindir(path.substr(0, path.rfind('/')), timeout_ms,
                     [&] { return (lstat(path.c_str(), &st) == 0) != gone; });
}

std::string output(const instance& s)
{
    return readwhole(s.out);
}

instance start(const std::vector<std::string>& extraargs)
{
    instance s;
    char tmpl[] = "/tmp/qmxsimXXXXXX";
    if (!mkdtemp(tmpl)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return s;
    }
    s.dir = tmpl;
    s.link = s.dir + "/tty";
    s.control = s.dir + "/ctl";
    s.trace = s.dir + "/trace";
    s.gpibsock = s.dir + "/gpib";
    s.out = s.dir + "/out";

    std::vector<std::string> args = {QMXSIM_BIN, "--link", s.link,          "--control", s.control,
                                     "--trace",  s.trace,  "--gpib-socket", s.gpibsock,  "--quiet"};
    args.insert(args.end(), extraargs.begin(), extraargs.end());

    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        stop(s);
        return s;
    }
    int err = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = fork();
    if (pid == 0) {
        // The simulator goes with the test that started it, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devnull >= 0)
            dup2(devnull, 0);
        dup2(pipefd[1], 1);
        dup2(err, 2);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    if (err >= 0)
        close(err);
    if (pid < 0) {
        close(pipefd[0]);
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        stop(s);
        return s;
    }
    s.pid = pid;
    std::string line = firstline(pipefd[0], 10000);
    close(pipefd[0]);
    if (line.rfind("pty ", 0) != 0) {
        ADD_FAILURE() << "qmxsim did not come up: " << line << "\n" << output(s);
        stop(s);
        return s;
    }
    s.pty = line.substr(4);
    return s;
}

void stop(instance& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        // A pidfd becomes readable when the child ends.
        int pfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
        bool gone = false;
        if (pfd >= 0) {
            pollfd p{pfd, POLLIN, 0};
            gone = poll(&p, 1, 5000) > 0;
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
        if (ec)
            ADD_FAILURE() << "could not remove " << s.dir << ": " << ec.message();
    }
}

std::string ctl(const instance& s, const std::string& command)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return "";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, s.control.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ADD_FAILURE() << "control socket " << s.control << ": " << std::strerror(errno);
        close(fd);
        return "";
    }
    std::string line = command + "\n";
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return "";
    }
    std::string reply;
    const long long deadline = nowms() + 5000;
    while (reply.find('\n') == std::string::npos) {
        long long left = deadline - nowms();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    reply = reply.substr(0, reply.find('\n'));
    if (!reply.empty() && reply.back() == '\r')
        reply.pop_back();
    return reply;
}

std::vector<std::string> received(const instance& s)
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

bool waitreceived(const instance& s, size_t count, int timeout_ms)
{
    return waitindir(s.dir, timeout_ms, [&] { return received(s).size() >= count; });
}

}  // namespace simharness
