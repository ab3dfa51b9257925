// Start-up time of qmxdesk as a whole process: from fork to the main screen's
// title on its terminal, with a key typed as soon as the logo shows, so
// that neither the logo nor the start-up prompt waits. Prints the median and the spread of N runs.
//   bench_startup QMXDESK [RUNS]                 no link (COMMODE 4), target < 30 ms
//   bench_startup QMXDESK [RUNS] --link QMXSIM   the serial link to a simulator at
//       9600 baud, against the line time of the start-up's exchanges: the
//       replies at 10 bits a character (the simulator paces what it sends; the
//       pseudo-terminal carries the commands at once), target <= 1.1 x; and
//       where the time goes: the exchanges, first command to the end of the
//       last reply, against their line time, and the rest of the start
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Starts qmxsim on dir/tty with its trace in dir/trace; its pid, or -1.
pid_t startsim(const char* sim, const std::string& dir)
{
    const std::string tty = dir + "/tty", trace = dir + "/trace", sock = dir + "/gpib.sock";
    unlink(tty.c_str());
    unlink(trace.c_str());
    int out[2];
    if (pipe(out) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execl(sim, sim, "--link", tty.c_str(), "--trace", trace.c_str(), "--gpib-socket", sock.c_str(),
              "--quiet", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    // Its "pty" line says that the line is up.
    std::string line;
    const double end = now() + 10;
    while (line.find('\n') == std::string::npos && now() < end) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.rfind("pty ", 0) != 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

// What the simulator's trace tells of one start: the characters it sent
// (each reply with its line end, the escapes \r \n \\ \xNN undone), when
// the first command came and when the last reply was due to have ended, in
// seconds of the simulator's clock.
struct exchanges {
    long chars = -1;
    double first = -1, end = -1;
};

exchanges readtrace(const std::string& trace, double chartime)
{
    exchanges x;
    FILE* f = std::fopen(trace.c_str(), "r");
    if (!f)
        return x;
    x.chars = 0;
    char buf[8192];
    while (std::fgets(buf, sizeof buf, f)) {
        std::string l = buf;
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        const size_t sp = l.find(' ');
        if (sp == std::string::npos || sp + 2 >= l.size() + 1)
            continue;
        const double t = std::atof(l.c_str());
        const char dir = l[sp + 1];
        const std::string text = sp + 3 <= l.size() ? l.substr(sp + 3) : "";
        long n = 0;
        for (size_t i = 0; i < text.size(); ++i, ++n)
            if (text[i] == '\\')
                i += text[i + 1] == 'x' ? 3 : 1;
        if (dir == '<' && x.first < 0)
            x.first = t;
        if (dir == '>') {
            x.chars += n;
            x.end = t + static_cast<double>(n) * chartime;
        }
    }
    std::fclose(f);
    return x;
}

// One start: the seconds until the title shows, or a negative value.
double once(const char* program, const std::string& dir)
{
    int master = -1;
    winsize ws{25, 80, 0, 0};
    const double t0 = now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("TMUX");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    std::string seen;
    double shown = -1;
    bool typed = false, answered = false;
    while (now() - t0 < 10) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
        // The logo's first picture asks for the device attributes: answered
        // as a terminal without graphics answers, and followed by a key,
        // which ends the logo there and answers the start-up prompt (a key
        // typed before the logo begins is cleared away).
        if (!answered && seen.find("\x1b[c") != std::string::npos) {
            (void)!write(master, "\x1b[?62;22c", 9);
            answered = true;
        }
        if (answered && !typed) {
            (void)!write(master, " ", 1);
            typed = true;
        }
        // The title's last word: the screen is written word by word.
        if (seen.find("QMXDESK") != std::string::npos) {
            shown = now() - t0;
            break;
        }
    }
    (void)!write(master, "x", 1);
    int status = 0;
    const double end = now() + 5;
    while (waitpid(pid, &status, WNOHANG) == 0 && now() < end) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) > 0) {
            char buf[4096];
            if (read(master, buf, sizeof buf) <= 0)
                break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(master);
    if (shown < 0 && std::getenv("BENCH_DEBUG"))
        std::fprintf(stderr, "%zu bytes seen: ...%s\n", seen.size(),
                     seen.substr(seen.size() > 300 ? seen.size() - 300 : 0).c_str());
    return shown;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QMXDESK [RUNS] [--link QMXSIM]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    const char* sim = argc > 4 && std::string(argv[3]) == "--link" ? argv[4] : nullptr;
    char simpath[PATH_MAX];
    if (sim && !realpath(sim, simpath)) {
        std::perror(sim);
        return 2;
    }
    char program[PATH_MAX];
    if (!realpath(argv[1], program)) {
        std::perror(argv[1]);
        return 2;
    }
    char tmpl[] = "/tmp/qmxstartXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::vector<double> times, ratios, spans, rest;
    double linetime = 0;
    for (int i = 0; i < runs; ++i) {
        // A settings file written anew before every start: no link, or COM1
        // on the simulator's line at the default 9600 baud.
        FILE* f = std::fopen((dir + "/QMXDESK.INI").c_str(), "wb");
        if (sim)
            std::fprintf(f, "FRONTEND TERMINAL\r\nCOMPORT1 %s/tty\r\n", dir.c_str());
        else
            std::fputs("COMMODE  4 \r\nFRONTEND TERMINAL\r\n", f);
        std::fclose(f);
        pid_t simpid = sim ? startsim(simpath, dir) : 0;
        if (simpid < 0) {
            std::fprintf(stderr, "run %d: the simulator did not start\n", i);
            return 1;
        }
        double t = once(program, dir);
        if (sim) {
            kill(simpid, SIGTERM);
            waitpid(simpid, nullptr, 0);
            const exchanges x = readtrace(dir + "/trace", 10.0 / 9600);
            if (x.chars <= 0) {
                std::fprintf(stderr, "run %d: nothing crossed the line\n", i);
                return 1;
            }
            linetime = x.chars * 10.0 / 9600;
            ratios.push_back(t / linetime);
            // Where the time goes: the exchanges from the first command to
            // the end of the last reply, and the rest of the start (before
            // the first command and after the last reply).
            spans.push_back((x.end - x.first) / linetime);
            rest.push_back(t - (x.end - x.first));
        }
        if (t < 0) {
            std::fprintf(stderr, "run %d: the main screen never showed\n", i);
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main screen: median %.1f ms, min %.1f ms, max %.1f ms over %d runs",
                times[times.size() / 2] * 1000, times.front() * 1000, times.back() * 1000, runs);
    if (sim) {
        std::sort(ratios.begin(), ratios.end());
        std::printf(", line time %.1f ms, median %.2f x the line time (target <= 1.1)\n", linetime * 1000,
                    ratios[ratios.size() / 2]);
        std::sort(spans.begin(), spans.end());
        std::sort(rest.begin(), rest.end());
        std::printf("medians: the exchanges %.2f x their line time, the rest of the start-up %.1f ms\n",
                    spans[spans.size() / 2], rest[rest.size() / 2] * 1000);
    } else {
        std::printf(" (target < 30 ms)\n");
    }
    std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
