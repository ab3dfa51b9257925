// Benchmark of the serial pacing: a long data block read back at a set baud
// rate must take bytes x 10 / baud within 1 %. Usage:
//   qmxsim_pacing [--baud N] [--triggers N] [--sim PATH]
// Starts qmxsim (next to this binary unless --sim), makes a run of N external
// triggers on both channels, and times ENQ up to the end-of-data character.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Seconds on the steady clock, whose zero is arbitrary: only the difference of two calls means
// anything, and setting the system time does not disturb it.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns whatever has come when the terminator is seen, the time runs out or the descriptor
// fails. The caller must look for the terminator itself to tell a full reply from a cut one.
std::string readline(int fd, const std::string& until, double timeout)
{
    std::string r;
    double end = now() + timeout;
    while (r.find(until) == std::string::npos) {
        // The time left is worked out anew on each pass, so the limit holds for the whole reply
        // and not for each gap between bytes.
        int left = static_cast<int>((end - now()) * 1000);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char b[65536];
        ssize_t n = read(fd, b, sizeof b);
        if (n <= 0)
            break;
        r.append(b, static_cast<size_t>(n));
    }
    return r;
}

std::string ctl(const std::string& path, const std::string& line)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        return "";
    std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) < 0)
        return "";
    std::string r = readline(fd, "\n", 5);
    close(fd);
    return r;
}

void send(int fd, const std::string& c)
{
    std::string s = c + "\r\n";
    if (write(fd, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
        std::perror("write");
}

}  // namespace

int main(int argc, char** argv)
{
    long baud = 38400, triggers = 2000;
    std::string sim;
    // Options go in pairs: an unknown pair is passed over, and a last option without its value is
    // ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        if (o == "--baud")
            baud = std::atol(argv[i + 1]);
        else if (o == "--triggers")
            triggers = std::atol(argv[i + 1]);
        else if (o == "--sim")
            sim = argv[i + 1];
    }
    if (sim.empty()) {
        char self[4096];
        // readlink writes no terminating zero, so one byte of the buffer is kept back for it.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        sim = std::string(self).substr(0, std::string(self).rfind('/')) + "/qmxsim";
    }
    char tmpl[] = "/tmp/qmxpacingXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string control = dir + "/ctl";
    int out[2];
    if (pipe(out) != 0)
        return 1;
    pid_t pid = fork();
    if (pid == 0) {
        // The simulator's standard output goes into the pipe, where the parent waits for the "pty
        // " line.
        dup2(out[1], 1);
        std::string b = std::to_string(baud);
        execl(sim.c_str(), sim.c_str(), "--baud", b.c_str(), "--control", control.c_str(), "--gpib-socket",
              (dir + "/gpib").c_str(), "--quiet", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves without running the exit handlers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies gives end of file, and readline
    // returns at once instead of after 10 s.
    close(out[1]);
    std::string first = readline(out[0], "\n", 10);
    if (first.rfind("pty ", 0) != 0) {
        std::fprintf(stderr, "qmxsim did not start (%s)\n", sim.c_str());
        return 1;
    }
    std::string pty = first.substr(4, first.find('\n') - 4);
    int fd = open(pty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    tcgetattr(fd, &t);
    // Raw mode stops echo and line-end translation, which would change the bytes being counted.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);

    // Mode 6, both channels, block read-back; the world fires the triggers.
    for (const char* c : {"TRS,X", "CHA,*", "IMD,0", "EOD,26", "RUN"})
        send(fd, c);
    // The status reply shows that the commands before it have been taken. The triggers go by
    // another socket and could otherwise overtake RUN.
    send(fd, "STB,1");
    readline(fd, "\r\n", 5);
    ctl(control, "set ext-rate off");
    // The first trigger only opens an interval, so 2000 intervals take 2001 triggers.
    ctl(control, "trigger " + std::to_string(triggers + 1));
    send(fd, "BRK");
    for (;;) {
        // An ENQ sent during processing is answered only when that ends, so the loop waits for the
        // ready mark to keep the calculation out of the measured time.
        send(fd, "STB,1");
        std::string w = readline(fd, "\r\n", 5);
        if (w.size() >= 6 && w[5] == '1')
            break;
        if (w.empty()) {
            std::fprintf(stderr, "no status\n");
            return 1;
        }
    }
    double t0 = now();
    send(fd, "ENQ");
    std::string block = readline(fd, "\x1a", 3600);
    double t1 = now();
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::system(("rm -rf '" + dir + "'").c_str());

    // Ten bits on the line per byte, start and stop bit included: at 38400 baud 3840 bytes take 1
    // s.
    double expect = static_cast<double>(block.size()) * 10.0 / static_cast<double>(baud);
    double ratio = (t1 - t0) / expect;
    std::printf("baud %ld  bytes %zu  expected %.4f s  measured %.4f s  ratio %.5f\n", baud, block.size(),
                expect, t1 - t0, ratio);
    if (block.empty() || block.back() != '\x1a') {
        std::puts("FAIL: block incomplete");
        return 1;
    }
    // Too fast fails as well as too slow: 0.98 is as wrong as 1.02.
    bool ok = std::fabs(ratio - 1.0) <= 0.01;
    std::puts(ok ? "OK within 1 %" : "FAIL: outside 1 %");
    return ok ? 0 : 1;
}
