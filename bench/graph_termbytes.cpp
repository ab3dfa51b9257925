// Bytes the terminal front end writes for the graph, measured on the real
// qmxdesk through a pseudo-terminal of 80 x 30 cells of 8 x 16 pixels against
// the simulator: a run of the default 25 triggers (5201 points), then Display
// data, item 1 (the full picture), the menu bar, an arrow while no marker is
// shown (the menu bar written again, nothing changed), the markers, and one
// marker step. As sixel, kitty and symbols. Targets: a marker step at most
// 2 KB of sixel or kitty; the key that changes nothing sends nothing.
//   bench_graph_termbytes QMXDESK
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/sim.h"

namespace {

int master = -1;

// Everything the program writes until it has been quiet for `quiet` ms.
std::string drain(int quiet = 300)
{
    std::string out;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, quiet) <= 0)
            return out;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

size_t after(const char* keys, int quiet = 300)
{
    (void)!write(master, keys, std::string(keys).size());
    return drain(quiet).size();
}

struct sizes {
    size_t picture = 0, menu = 0, unchanged = 0, markers = 0, step = 0;
};

bool measure(const char* program, const simh::sim& s, const char* kind, sizes& got)
{
    char tmpl[] = "/tmp/qmxgraphbytesXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    FILE* f = std::fopen((dir + "/QMXDESK.INI").c_str(), "wb");
    std::fprintf(f, "COMPORT1 %s\r\nFRONTEND TERMINAL\r\n", s.link.c_str());
    std::fclose(f);
    winsize ws{30, 80, 640, 480};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("QMXGRAPHICS", kind, 1);
        unsetenv("COLORTERM");
        unsetenv("TMUX");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    drain(1000);      // start-up and its prompt
    after(" ", 500);  // the main screen
    after("a", 1000);
    // The run: ENTER at "Ready to start", then the read-back; quiet again
    // once the main screen is back.
    after("\r", 3000);
    after("d");
    got.picture = after("1", 500);
    got.menu = after("\r");
    got.unchanged = after("\x1b[C");
    got.markers = after("m");
    got.step = after("\x1b[C");
    after("x");
    after("\x1b");
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    char program[PATH_MAX];
    if (argc < 2 || !realpath(argv[1], program)) {
        std::fprintf(stderr, "usage: %s QMXDESK\n", argv[0]);
        return 2;
    }
    simh::sim s = simh::start();
    if (s.pid < 0)
        return 1;
    sizes six, kit, sym;
    const bool ok = measure(program, s, "sixel", six) && measure(program, s, "kitty", kit) &&
                    measure(program, s, "symbols", sym);
    simh::stop(s);
    for (const auto& [name, z] :
         {std::pair{"sixel", six}, std::pair{"kitty", kit}, std::pair{"symbols", sym}})
        std::printf("graph in %-7s: full picture %zu bytes, menu bar %zu, a key that changes nothing %zu, "
                    "markers shown %zu, one marker step %zu\n",
                    name, z.picture, z.menu, z.unchanged, z.markers, z.step);
    std::printf("marker step in sixel: %zu bytes (target <= 2048)\n", six.step);
    std::printf("marker step in kitty: %zu bytes (target <= 2048)\n", kit.step);
    const size_t still = std::max({six.unchanged, kit.unchanged, sym.unchanged});
    std::printf("a key that changes nothing: at most %zu bytes (target 0)\n", still);
    return ok && six.picture > 1000 && kit.picture > 1000 && six.step <= 2048 && kit.step <= 2048 &&
                   still == 0
               ? 0
               : 1;
}
