// The tests' own client of qmxsim: process start and stop, the control socket,
// a raw pty line and the GPIB library through dlopen. Every wait is a poll()
// with a deadline.
#include "client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace simtest {

namespace {

long long nowms()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

bool waitpath(const std::string& path, bool gone, int timeout_ms)
{
    std::string dir = path.substr(0, path.rfind('/'));
    int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    inotify_add_watch(in, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_CLOSE_WRITE | IN_MODIFY);
    long long end = nowms() + timeout_ms;
    bool result = false;
    for (;;) {
        struct stat st;
        bool exists = lstat(path.c_str(), &st) == 0;
        if (exists != gone) {
            result = true;
            break;
        }
        long long left = end - nowms();
        if (left <= 0)
            break;
        pollfd p{in, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) > 0) {
            char buf[4096];
            while (read(in, buf, sizeof buf) > 0) {
            }
        }
    }
    close(in);
    return result;
}

Sim start(const std::vector<std::string>& extra)
{
    Sim s;
    char tmpl[] = "/tmp/simtestXXXXXX";
    if (!mkdtemp(tmpl)) {
        ADD_FAILURE() << "mkdtemp";
        return s;
    }
    s.dir = tmpl;
    s.link = s.dir + "/tty";
    s.control = s.dir + "/ctl";
    s.trace = s.dir + "/trace";
    s.gpibsock = s.dir + "/gpib";
    s.out = s.dir + "/out";
    std::vector<std::string> args = {QMXSIM_BIN, "--link", s.link, "--control", s.control, "--trace", s.trace,
                                     "--gpib-socket", s.gpibsock, "--quiet"};
    bool baud = false;
    for (auto& a : extra)
        baud = baud || a == "--baud";
    if (!baud)
        args.insert(args.end(), {"--baud", "115200"});
    args.insert(args.end(), extra.begin(), extra.end());
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        ADD_FAILURE() << "pipe";
        return s;
    }
    pid_t pid = fork();
    if (pid == 0) {
        // The simulator goes with the test that started it, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(pipefd[1], 1);
        int err = open(s.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(err, 2);
        close(pipefd[0]);
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    s.pid = pid;
    // The first line on standard output names the pty.
    std::string line;
    long long end = nowms() + 10000;
    while (line.find('\n') == std::string::npos) {
        long long left = end - nowms();
        pollfd p{pipefd[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[256];
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    if (line.rfind("pty ", 0) != 0 || line.find('\n') == std::string::npos) {
        ADD_FAILURE() << "qmxsim did not start: " << line << slurp(s.out);
        return s;
    }
    s.pty = line.substr(4, line.find('\n') - 4);
    return s;
}

void stop(Sim& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        int st = 0;
        // A pidfd becomes readable when the child ends.
        int pfd = static_cast<int>(syscall(SYS_pidfd_open, s.pid, 0));
        pollfd p{pfd, POLLIN, 0};
        if (pfd < 0 || poll(&p, 1, 5000) <= 0)
            kill(s.pid, SIGKILL);
        if (pfd >= 0)
            close(pfd);
        waitpid(s.pid, &st, 0);
        s.pid = -1;
    }
    if (!s.dir.empty()) {
        std::string cmd = "rm -rf '" + s.dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << s.dir;
    }
}

std::string ctl(const Sim& s, const std::string& line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, s.control.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "";
    }
    std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) < 0) {
        close(fd);
        return "";
    }
    std::string r;
    long long end = nowms() + 5000;
    while (r.find('\n') == std::string::npos) {
        long long left = end - nowms();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            break;
        char buf[1024];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        r.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return r.substr(0, r.find('\n'));
}

Line::Line(const std::string& path)
{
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
    if (r.size() >= 2 && r.compare(r.size() - 2, 2, "\r\n") == 0)
        r.resize(r.size() - 2);
    return r;
}

bool Line::quiet(int timeout_ms)
{
    if (!pending_.empty())
        return false;
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, timeout_ms) == 0;
}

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
    auto sym = [&](auto& f, const char* name) { f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(handle, name)); };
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
    return buf.substr(0, static_cast<size_t>(std::max(0, static_cast<int>(*ibcnt))));
}

}  // namespace simtest
