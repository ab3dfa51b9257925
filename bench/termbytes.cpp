// Bytes the terminal front end writes for a full main-screen draw, a move in
// the menu and one key in a dialog, measured on the real qmxdesk through a
// pseudo-terminal (no link, COMMODE 4).  Targets: 6 KB and 300 bytes.
//   bench_termbytes QMXDESK
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int master = -1;

// Everything the program writes until it has been quiet for 300 ms.
std::string drain()
{
    std::string out;
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 300) <= 0)
            return out;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Everything up to the start-up prompt, answering the terminal queries on the
// way as a plain xterm does (no pictures), so that the program does not wait
// for replies and draws its logo before the prompt, as on a real terminal.
void toprompt()
{
    std::string out;
    for (int quiet = 0; out.find("continue...") == std::string::npos && quiet < 20;) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            ++quiet;
            continue;
        }
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        const size_t was = out.size();
        out.append(buf, static_cast<size_t>(n));
        if (out.find("\x1b[c", was > 2 ? was - 2 : 0) != std::string::npos)
            (void)!write(master, "\x1b[?1;2c", 7);
    }
    drain();
}

size_t after(const char* keys)
{
    (void)!write(master, keys, std::string(keys).size());
    return drain().size();
}

}  // namespace

int main(int argc, char** argv)
{
    char program[PATH_MAX];
    if (argc < 2 || !realpath(argv[1], program)) {
        std::fprintf(stderr, "usage: %s QMXDESK\n", argv[0]);
        return 2;
    }
    char tmpl[] = "/tmp/qmxbytesXXXXXX";
    const std::string dir = mkdtemp(tmpl);
    FILE* f = std::fopen((dir + "/QMXDESK.INI").c_str(), "wb");
    std::fputs("COMMODE  4 \r\nFRONTEND TERMINAL\r\n", f);
    std::fclose(f);
    winsize ws{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORTERM");
        execl(program, program, static_cast<char*>(nullptr));
        _exit(127);
    }
    toprompt();                           // the logo and the start-up prompt
    const size_t full = after(" ");       // the whole main screen
    const size_t menu = after("\x1b[B");  // Down: the next menu entry
    after("t");                           // the trigger sequence editor
    const size_t key = after("\t");       // TAB inside it
    after("\x1b");
    after("x");
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    std::printf("terminal output: full main screen %zu bytes (target <= 6000), menu move %zu bytes, "
                "one dialog key %zu bytes (target <= 300)\n",
                full, menu, key);
    std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 && full <= 6000 && key <= 300 ? 0 : 1;
}
