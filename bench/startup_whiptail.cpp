// Start-up of qmxdesk against whiptail --msgbox, the smallest dialog program
// a terminal user knows, on a pseudo-terminal and in tmux: from the start
// to the program's screen, qmxdesk with its logo skipped by a key typed as
// soon as the logo begins. tmux is driven through a control client, whose
// %output lines show what the pane wrote as soon as tmux has read it.
//   bench_startup_whiptail times QMXDESK [RUNS]
//       RUNS starts of each, alternately, on a pty and in tmux: the medians
//       and qmxdesk's time as a ratio of whiptail's (target <= 1), then the
//       median of the ratios of each pair of starts with its 95 % interval
//   bench_startup_whiptail once pty|tmux qmxdesk|logo|whiptail -- COMMAND...
//       one start of COMMAND (valgrind ... PROGRAM) driven as that program
//       is, in the folder of a settings file with no link; status 0 once
//       it showed its screen and ended. logo: the logo drawn whole, then
//       the start-up prompt answered.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// whiptail's message, the text that says its box is on the screen.
constexpr const char* message = "ready";

// How a program is driven: what to look for, which keys to type.
struct role {
    bool qmx = false;   // qmxdesk: its logo's terminal query answered, its key typed
    bool logo = false;  // the logo drawn whole: the key waits for the prompt
};

role rolenamed(const std::string& name)
{
    role r;
    r.qmx = name != "whiptail";
    r.logo = name == "logo";
    return r;
}

// How far the driver is: the logo's start seen (and on a pty its query
// answered as a terminal without graphics answers, since nobody else does),
// the key typed, the program's screen up.
struct progress {
    bool answered = false, typed = false, shown = false;
};

// Bytes to send to the program now, given all it wrote; sets p.shown.
std::string step(const role& r, const std::string& seen, progress& p, bool pty)
{
    std::string out;
    if (!r.qmx) {
        p.shown = seen.find(message) != std::string::npos;
        return out;
    }
    // The logo's first picture asks for the device attributes, but not in
    // tmux, which cannot show pictures: there its first symbols (sextants,
    // U+1FB00 on) say that it began. A key then ends the logo (a key typed
    // before the logo begins is cleared away).
    if (!p.answered && seen.find(pty ? "\x1b[c" : "\xf0\x9f\xac") != std::string::npos) {
        if (pty)
            out += "\x1b[?62;22c";
        p.answered = true;
    }
    if (p.answered && !p.typed && (!r.logo || seen.find("continue...") != std::string::npos)) {
        out += ' ';
        p.typed = true;
    }
    // The title's last word: the screen is written word by word.
    p.shown = p.typed && seen.find("QMXDESK") != std::string::npos;
    return out;
}

// The key that ends the program from its screen: Exit, or whiptail's OK.
const char* endkey(const role& r)
{
    return r.qmx ? "x" : "\r";
}

// Libraries of SDL2 or X11 the process maps (the window's, which a start in
// the terminal must not load); -1 when its maps cannot be read.
int windowlibs(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/maps").c_str(), "r");
    if (!f)
        return -1;
    std::vector<std::string> seen;
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        const char* name = std::strrchr(line, '/');
        if (name && (std::strstr(name, "libSDL2") || std::strstr(name, "libX11")) &&
            std::find(seen.begin(), seen.end(), name) == seen.end())
            seen.push_back(name);
    }
    std::fclose(f);
    return static_cast<int>(seen.size());
}

// One start on a pty of 80 x 25 in `dir`: seconds to the screen, or -1;
// with `libs`, what windowlibs() finds once the screen is up.
double onpty(const std::vector<std::string>& cmd, const role& r, const std::string& dir, double limit,
             int* libs = nullptr)
{
    int master = -1;
    winsize ws{25, 80, 0, 0};
    const double t0 = now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        setenv("TERM", "xterm-256color", 1);
        unsetenv("TMUX");
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        std::vector<char*> argv;
        for (const std::string& a : cmd)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    std::string seen;
    progress p;
    double shown = -1;
    bool ended = false;
    while (now() - t0 < limit) {
        pollfd pf{master, POLLIN, 0};
        if (poll(&pf, 1, 100) <= 0)
            continue;
        char buf[4096];
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) {
            ended = true;
            break;
        }
        seen.append(buf, static_cast<size_t>(n));
        const std::string keys = step(r, seen, p, true);
        if (!keys.empty())
            (void)!write(master, keys.data(), keys.size());
        if (p.shown) {
            shown = now() - t0;
            if (libs)
                *libs = windowlibs(pid);
            break;
        }
    }
    if (!ended)
        (void)!write(master, endkey(r), 1);
    // Read on until it ends, so that it never blocks on a full terminal.
    int status = 0;
    const double end = now() + limit;
    bool open = true;  // the pty, until the program's side closes
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && now() < end) {
        pollfd pf{master, POLLIN, 0};
        if (!open || poll(&pf, 1, 50) <= 0) {
            if (!open)
                usleep(1000);
            continue;
        }
        char buf[4096];
        open = read(master, buf, sizeof buf) > 0;
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        shown = -1;
    }
    close(master);
    if (shown < 0 && std::getenv("BENCH_DEBUG"))
        std::fprintf(stderr, "%zu bytes seen: ...%s\n", seen.size(), seen.c_str());
    return shown;
}

// A tmux server of its own with a control client on pipes, and a session
// whose first window idles; each start is a window of its own, 80 x 25.
struct tmuxclient {
    pid_t pid = -1;
    int in = -1, out = -1;  // its commands, its notifications
    std::string socket;
    std::string pending;  // notifications read but not yet taken

    bool start()
    {
        socket = "qmxbench" + std::to_string(getpid());
        int toc[2], fromc[2];
        if (pipe2(toc, O_CLOEXEC) != 0 || pipe2(fromc, O_CLOEXEC) != 0)
            return false;
        pid = fork();
        if (pid == 0) {
            dup2(toc[0], 0);
            dup2(fromc[1], 1);
            close(toc[1]);
            close(fromc[0]);
            unsetenv("TMUX");
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            execlp("tmux", "tmux", "-L", socket.c_str(), "-f", "/dev/null", "-C", "new-session", "-s",
                   "bench", "-x", "80", "-y", "25", "sleep 1000000", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(toc[0]);
        close(fromc[1]);
        in = toc[1];
        out = fromc[0];
        // New windows take the session's 80 x 25 (window-size manual would
        // crash tmux 3.3's server at the next new-window).
        return command("set -g default-terminal tmux-256color") && command("set -g remain-on-exit off");
    }

    // One notification line, or false when none came within the limit.
    bool line(std::string& l, double limit)
    {
        const double end = now() + limit;
        for (;;) {
            const size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                l = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                if (const char* d = std::getenv("BENCH_DEBUG"); d && *d == '2')
                    std::fprintf(stderr, "tmux: %.200s\n", l.c_str());
                return true;
            }
            const double left = end - now();
            if (left <= 0)
                return false;
            pollfd pf{out, POLLIN, 0};
            if (poll(&pf, 1, static_cast<int>(left * 1000) + 1) <= 0)
                continue;
            char buf[8192];
            const ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                return false;
            pending.append(buf, static_cast<size_t>(n));
        }
    }

    // Sends a command and waits for its %end (or %error). A block of the
    // client's own commands has flags 1 ("%begin TIME NUMBER 1"); the one
    // of the session's start has 0.
    bool command(const std::string& c, std::string* reply = nullptr)
    {
        const std::string l = c + "\n";
        if (write(in, l.data(), l.size()) != static_cast<ssize_t>(l.size()))
            return false;
        std::string got;
        bool inblock = false;
        while (line(got, 10)) {
            if (got.rfind("%begin", 0) == 0 && got.size() > 2 && got.compare(got.size() - 2, 2, " 1") == 0)
                inblock = true;
            else if (got.rfind("%end", 0) == 0 && inblock)
                return true;
            else if (got.rfind("%error", 0) == 0 && inblock)
                return false;
            else if (inblock && reply)
                *reply += got;
        }
        return false;
    }

    // The client detaches at the end of its input; the server is ended by
    // a client of its own (a kill-server of the control client can leave
    // both waiting for each other) and its socket removed.
    void stop()
    {
        if (pid < 0)
            return;
        close(in);
        close(out);
        const std::string kill = "tmux -L " + socket + " kill-server 2> /dev/null";
        (void)!std::system(kill.c_str());
        waitpid(pid, nullptr, 0);
        pid = -1;
        const char* tmp = std::getenv("TMUX_TMPDIR");
        const std::string path =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/tmux-" + std::to_string(getuid()) + "/" + socket;
        unlink(path.c_str());
    }
};

// The bytes of an %output line's payload: \ooo octal escapes undone.
std::string unescape(const std::string& s)
{
    std::string b;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] >= '0' && s[i + 1] <= '7') {
            b += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            b += s[i];
        }
    }
    return b;
}

std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string hexkeys(const std::string& keys)
{
    std::string h;
    char b[4];
    for (unsigned char c : keys) {
        std::snprintf(b, sizeof b, " %02x", c);
        h += b;
    }
    return h;
}

// One start in a new window of the tmux client: seconds to the screen, or -1.
double intmux(tmuxclient& t, const std::vector<std::string>& cmd, const role& r, const std::string& dir,
              double limit)
{
    std::string shell = "exec";
    for (const std::string& a : cmd)
        shell += " " + quoted(a);
    std::string pane;
    const double t0 = now();
    if (!t.command("new-window -P -F '#{pane_id}' -c " + quoted(dir) + " " + quoted(shell), &pane))
        return -1;
    std::string seen, l;
    progress p;
    double shown = -1;
    bool ended = false, keyed = false;
    const std::string mine = "%output " + pane + " ";
    while (t.line(l, limit - (now() - t0))) {
        if (l.rfind("%window-close", 0) == 0 || l.rfind("%unlinked-window-close", 0) == 0) {
            ended = true;
            break;
        }
        if (l.rfind(mine, 0) != 0)
            continue;
        seen += unescape(l.substr(mine.size()));
        if (shown >= 0)
            continue;
        const std::string keys = step(r, seen, p, false);
        if (!keys.empty()) {
            const std::string c = "send-keys -t " + pane + " -H" + hexkeys(keys) + "\n";
            (void)!write(t.in, c.data(), c.size());
        }
        if (p.shown) {
            shown = now() - t0;
            const std::string c = "send-keys -t " + pane + " -H" + hexkeys(endkey(r)) + "\n";
            (void)!write(t.in, c.data(), c.size());
            if (std::getenv("BENCH_DEBUG"))
                std::fprintf(stderr, "sent %s", c.c_str());
            keyed = true;
        }
    }
    if (!ended) {
        if (std::getenv("BENCH_DEBUG"))
            std::fprintf(stderr, "tmux: %s did not end (keyed %d); seen ...%s\n", cmd[0].c_str(), keyed,
                         seen.substr(seen.size() > 300 ? seen.size() - 300 : 0).c_str());
        t.command("kill-pane -t " + pane);
        return -1;
    }
    return shown;
}

// A folder with a settings file of no link, in the terminal.
std::string settingsfolder()
{
    char tmpl[] = "/tmp/qmxstartwXXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d)
        return "";
    const std::string dir = d;
    FILE* f = std::fopen((dir + "/QMXDESK.INI").c_str(), "wb");
    if (!f)
        return "";
    std::fputs("COMMODE  4 \r\nFRONTEND TERMINAL\r\n", f);
    std::fclose(f);
    return dir;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The ratio of each pair of starts (qmxdesk's over the whiptail start right
// after it): their median, and the ranks around it that hold the true median
// with 95 % confidence whatever the spread (the binomial interval of a
// median), so that a reader sees whether a ratio just over 1 says anything.
void pairedratios(const char* where, const std::vector<double>& tq, const std::vector<double>& tw)
{
    std::vector<double> r;
    for (size_t i = 0; i < tq.size() && i < tw.size(); ++i)
        r.push_back(tq[i] / tw[i]);
    if (r.empty())
        return;
    std::sort(r.begin(), r.end());
    const double n = static_cast<double>(r.size());
    const size_t half = static_cast<size_t>(std::max(0.0, std::floor(n / 2 - 0.98 * std::sqrt(n))));
    const size_t lo = std::min(half, r.size() - 1), hi = r.size() - 1 - lo;
    std::printf("%s: the ratio of each pair of starts, median %.3f, 95 %% interval %.3f-%.3f\n", where,
                r[r.size() / 2], r[lo], r[hi]);
}

std::vector<std::string> whiptail()
{
    return {"whiptail", "--msgbox", message, "8", "40"};
}

int times(const char* program, int runs)
{
    char qmxdesk[PATH_MAX];
    if (!realpath(program, qmxdesk)) {
        std::perror(program);
        return 2;
    }
    const std::string dir = settingsfolder();
    if (dir.empty())
        return 2;
    tmuxclient t;
    if (!t.start()) {
        std::fprintf(stderr, "tmux did not start\n");
        return 2;
    }
    const role q = rolenamed("qmxdesk"), w = rolenamed("whiptail");
    int failed = 0, libs = -1;
    if (onpty({qmxdesk}, q, dir, 10, &libs) < 0 || libs < 0) {
        std::fprintf(stderr, "qmxdesk never showed its screen\n");
        failed = 1;
    } else {
        std::printf("libraries of SDL2 or X11 mapped in the terminal: %d (target 0)\n", libs);
    }
    for (const bool pty : {true, false}) {
        std::vector<double> tq, tw;
        // Alternately, so that a slow moment of the machine falls on both.
        for (int i = 0; i < runs && !failed; ++i) {
            const double a = pty ? onpty({qmxdesk}, q, dir, 10) : intmux(t, {qmxdesk}, q, dir, 10);
            const double b = pty ? onpty(whiptail(), w, dir, 10) : intmux(t, whiptail(), w, dir, 10);
            if (a < 0 || b < 0) {
                std::fprintf(stderr, "%s run %d: %s never showed its screen\n", pty ? "pty" : "tmux", i,
                             a < 0 ? "qmxdesk" : "whiptail");
                failed = 1;
                break;
            }
            tq.push_back(a);
            tw.push_back(b);
        }
        if (failed)
            break;
        const double mq = median(tq), mw = median(tw);
        std::printf(
            "%s: qmxdesk median %.2f ms, whiptail --msgbox median %.2f ms over %d runs each, ratio %.2f x "
            "(target <= 1)\n",
            pty ? "pty" : "tmux", mq * 1000, mw * 1000, runs, mq / mw);
        pairedratios(pty ? "pty" : "tmux", tq, tw);
    }
    t.stop();
    const std::string rm = "rm -rf " + dir;
    return std::system(rm.c_str()) == 0 ? failed : 1;
}

int once(const std::string& where, const std::string& name, const std::vector<std::string>& cmd)
{
    const std::string dir = settingsfolder();
    if (dir.empty())
        return 2;
    const role r = rolenamed(name);
    double shown;
    if (where == "tmux") {
        tmuxclient t;
        if (!t.start())
            return 2;
        shown = intmux(t, cmd, r, dir, 120);
        t.stop();
    } else {
        shown = onpty(cmd, r, dir, 120);
    }
    const std::string rm = "rm -rf " + dir;
    if (std::system(rm.c_str()) != 0 || shown < 0) {
        std::fprintf(stderr, "%s on %s: its screen never showed\n", name.c_str(), where.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "times" && argc >= 3)
        return times(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 21);
    if (mode == "once" && argc >= 6 && std::string(argv[4]) == "--")
        return once(argv[2], argv[3], std::vector<std::string>(argv + 5, argv + argc));
    std::fprintf(stderr,
                 "usage: %s times QMXDESK [RUNS]\n"
                 "       %s once pty|tmux qmxdesk|logo|whiptail -- COMMAND...\n",
                 argv[0], argv[0]);
    return 2;
}
