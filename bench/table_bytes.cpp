// Bytes the terminal front end writes in the table view of 5201 points of
// two channels: the view opened over a blank screen, a page (PgDn), one line
// (Down, Up) and Home. The view runs in a child on a pseudo-terminal, the
// parent counts what arrives. Targets: a page at most 2 KB, a line 400 bytes.
//   bench_table_bytes
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "data/table.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "ui/toolkit.h"

namespace {

int master = -1;

// Everything the view writes until it has been quiet for 300 ms.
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

size_t after(const char* keys)
{
    (void)!write(master, keys, std::string(keys).size());
    return drain().size();
}

// Values as a run gives them: five or six digits that change from point to
// point, a cumulated sum that grows.
void fill()
{
    const int32_t n = 5200;
    resizedata(n);
    pointcount = n;
    unsigned seed = 12345;
    for (int32_t i = 1; i <= n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const double a = 15000 + (seed >> 16) % 9000, b = 37000 + (seed >> 8) % 4000;
        abscissa[i] = 10.0 * i;
        chana[i] = {0, a, chana[i - 1][2] + a};
        chanb[i] = {0, b, chanb[i - 1][2] + b};
    }
    header[1] = "QMX7300 :   12-24-2026   01:00:00";
    header[2] = std::string(header[1].size(), '=');
    header[3] = "Channel A : gain = 1              ";
    header[4] = "Channel B : gain = 1              ";
    header[5] = "Timer";
    header[6] = "Trigger : +,0/5200,10";
}

}  // namespace

int main()
{
    winsize ws{25, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        setenv("TERM", "xterm-256color", 1);
        unsetenv("COLORTERM");
        if (plat::frontstart(plat::fe_terminal) != 0)
            _exit(127);
        setdefaults();
        fill();
        color(7, 0);
        clearscreen();
        savescreen(1);
        showdata();
        plat::frontstop();
        _exit(0);
    }
    const size_t open = drain().size();
    const size_t page = after("\x1b[6~");  // PgDn
    const size_t down = after("\x1b[B");
    const size_t up = after("\x1b[A");
    const size_t home = after("\x1b[H");
    after("x");
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    std::printf("table view terminal output: open %zu bytes, page %zu bytes (target <= 2048), "
                "line down %zu, line up %zu bytes (target <= 400), home %zu bytes\n",
                open, page, down, up, home);
    return page <= 2048 && down <= 400 && up <= 400 ? 0 : 1;
}
