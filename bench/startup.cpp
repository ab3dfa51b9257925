// Start-up time of qmxdesk as a whole process: from fork to the main screen's
// title on its terminal, with no link (COMMODE 4) and a key typed ahead so the
// start-up prompt does not wait. Prints the median and the spread of N runs.
//   bench_startup QMXDESK [RUNS]
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return -1;
    (void)!write(master, " ", 1);  // typed ahead: answers the start-up prompt
    std::string seen;
    double shown = -1;
    while (now() - t0 < 10) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        seen.append(buf, static_cast<size_t>(n));
        if (seen.find("program QMXDESK") != std::string::npos) {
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
    return shown;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s QMXDESK [RUNS]\n", argv[0]);
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    char program[PATH_MAX];
    if (!realpath(argv[1], program)) {
        std::perror(argv[1]);
        return 2;
    }
    char tmpl[] = "/tmp/qmxstartXXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        // A settings file with no link, written anew before every start.
        FILE* f = std::fopen((dir + "/QMXDESK.INI").c_str(), "wb");
        std::fputs("COMMODE  4 \r\nFRONTEND TERMINAL\r\n", f);
        std::fclose(f);
        double t = once(program, dir);
        if (t < 0) {
            std::fprintf(stderr, "run %d: the main screen never showed\n", i);
            return 1;
        }
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to the main screen: median %.1f ms, min %.1f ms, max %.1f ms over %d runs (target < 30 ms)\n",
                times[times.size() / 2] * 1000, times.front() * 1000, times.back() * 1000, runs);
    std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
