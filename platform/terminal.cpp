// The terminal front end: raw mode, the alternate screen and a hidden cursor
// while the program runs, keys read and decoded from standard input, and the
// terminal given back on every way out (stop, exit, signals, crashes).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/frontend_impl.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "platform/termcolour.h"
#include "platform/termgfx.h"
#include "platform/termkeys.h"
#include "platform/termout.h"

namespace plat::detail {

namespace {

// What the signal handlers need, kept where an async signal may read it.
// CAN first ends any escape sequence the program was in the middle of.
constexpr char enterseq[] = "\x1b[?1049h\x1b[?25l\x1b[?7l";
constexpr char leaveseq[] = "\x18\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
struct termios savedtios;             // the terminal as it was found
struct termios rawtios;               // the terminal as the program runs it
volatile sig_atomic_t active = 0;     // raw mode and alternate screen are on
volatile sig_atomic_t resized = 0;    // SIGWINCH came
volatile sig_atomic_t continued = 0;  // SIGCONT after a stop
int wakefd[2] = {-1, -1};             // self-pipe: a signal wakes the poll
// A terminal of 16 colours gets its palette set to the PC's while the
// program has it, and put back whenever it is given back.
char palettebytes[512];
size_t palettelength = 0;             // 0: the palette is left alone
volatile sig_atomic_t paletteon = 0;  // the terminal shows our palette now

// Signals that ask the program to end (a logout, a closed terminal, kill):
// the settings are written on the way out, outside the handler.
constexpr int endsignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};
// Signals that end it at once, as crashes or by their default action (the
// real-time ones too): the terminal is given back, then it dies of them.
// SIGXFSZ is ignored instead (frontstart), SIGPIPE here while it runs.
constexpr int diesignals[] = {SIGSEGV, SIGBUS,  SIGFPE,    SIGABRT, SIGILL,  SIGTRAP,   SIGSYS, SIGUSR1,
                              SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSTKFLT, SIGPWR};
struct sigaction oldaction[NSIG];  // as the signals were found
bool taken[NSIG];                  // a handler of ours is installed

void writeall(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                pollfd pf{fd, POLLOUT, 0};
                poll(&pf, 1, 1000);
                continue;
            }
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
        byteswritten += w;
    }
}

// Async-signal-safe: write() and tcsetattr() only.
void restoreterminal()
{
    if (!active)
        return;
    active = 0;
    writeall(STDOUT_FILENO, leaveseq, sizeof leaveseq - 1);
    if (paletteon) {
        paletteon = 0;
        writeall(STDOUT_FILENO, paletteputback, sizeof paletteputback - 1);
    }
    tcsetattr(STDIN_FILENO, TCSADRAIN, &savedtios);
}

void taketerminal()
{
    tcsetattr(STDIN_FILENO, TCSADRAIN, &rawtios);
    writeall(STDOUT_FILENO, enterseq, sizeof enterseq - 1);
    if (palettelength > 0) {
        writeall(STDOUT_FILENO, palettebytes, palettelength);
        paletteon = 1;
    }
    active = 1;
}

void wake()
{
    const int e = errno;
    if (wakefd[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wakefd[1], &b, 1);
    }
    errno = e;
}

void onfatal(int sig)
{
    // Give the terminal back, then die of the same signal as without us.
    restoreterminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

// The terminal closed, a logout or a kill: the settings are still to be
// written, which no handler may do; the wait returns and the program ends its
// own way. (Ctrl-C and Ctrl-\ are keys in raw mode: SIGINT and SIGQUIT come
// from kill.) A
// closing terminal sends SIGHUP more than once (the kernel, the terminal
// program, the shell): the ones after the first change nothing.
void onend(int sig)
{
    if (endsignal == 0)
        endsignal = sig;
    wake();
}

void onwinch(int)
{
    resized = 1;
    wake();
}

void ontstp(int)
{
    const int e = errno;
    const bool was = active;
    restoreterminal();
    signal(SIGTSTP, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(SIGTSTP);  // stops here until SIGCONT
    struct sigaction sa {};
    sa.sa_handler = ontstp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (was)
        taketerminal();
    continued = 1;
    wake();
    errno = e;
}

void oncont(int)
{
    continued = 1;
    wake();
}

void atexitrestore()
{
    restoreterminal();
}

void install(int sig, void (*handler)(int))
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = sig == SIGWINCH || sig == SIGCONT || sig == SIGTSTP ? SA_RESTART : 0;
    // A second start (tests do) keeps what was found the first time.
    if (sigaction(sig, &sa, taken[sig] ? nullptr : &oldaction[sig]) == 0)
        taken[sig] = true;
}

void installall()
{
    for (int sig : endsignals)
        install(sig, onend);
    for (int sig : diesignals)
        install(sig, onfatal);
    // Real-time signals end a program that has no handler for them; a
    // debugger or valgrind may keep some for itself (sigaction refuses).
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        install(sig, onfatal);
    install(SIGWINCH, onwinch);
    install(SIGCONT, oncont);
    install(SIGTSTP, ontstp);
    // A write to a pipe or socket nobody reads fails with EPIPE, and every
    // write handles its failure; the signal would end the program raw.
    install(SIGPIPE, SIG_IGN);
}

void uninstallall()
{
    for (int sig = 1; sig < NSIG; ++sig)
        if (taken[sig]) {
            sigaction(sig, &oldaction[sig], nullptr);
            taken[sig] = false;
        }
}

constexpr int escdelayms = 50;  // a lone ESC is a key when nothing follows within this

struct terminal final : frontend {
    termrender out;
    termgfx gfx;              // the graphics screen's picture
    bool ingraphics = false;  // the terminal shows the graphics screen
    bool probed = false;      // the terminal was asked how it draws pictures
    bool remeasure = false;   // a resize or a font change since: the cell may have another size
    bool fontnoted = false;   // the missing font package was named
    int askedrows = 0;        // text rows of the graphics screen it was asked to grow to
    std::string inbuf;        // bytes read but not yet decoded
    double escdeadline = -1;  // monotime when an unfinished sequence is given up
    bool inputgone = false;
    bool redrawdue = false;  // a new size or a return from a stop wants a present

    frontendkind kind() const override { return fe_terminal; }

    void querysize()
    {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            out.rows = ws.ws_row;
            out.cols = ws.ws_col;
        } else {
            out.rows = screenrows;
            out.cols = screencols;
        }
    }

    // Signals noticed since the last look: a new size or a return from a stop.
    // Either may come with another font, so the cell is measured again
    // before the next picture is drawn.
    void takesignals()
    {
        if (resized || continued) {
            resized = 0;
            continued = 0;
            querysize();
            out.invalidate();
            gfx.invalidate();
            remeasure = probed;
            redrawdue = true;
        }
    }

    // A terminal of fewer than 25 rows or 80 columns is asked for them
    // (XTWINOPS 8: resize the text area), never for less than it has.
    void asktogrow()
    {
        if (out.rows >= screenrows && out.cols >= screencols)
            return;
        const std::string ask = "\x1b[8;" + std::to_string(std::max(out.rows, screenrows)) + ";" +
                                std::to_string(std::max(out.cols, screencols)) + "t";
        writeall(STDOUT_FILENO, ask.data(), ask.size());
    }

    int lines() override
    {
        takesignals();
        return out.toosmall() ? screenrows : out.shownrows();
    }

    void present() override
    {
        takesignals();
        redrawdue = false;
        auto& s = screen();
        if (snapnote) {
            // The note stays until something changes.
            if (!s.changed && !s.bell && (grmode() == grtextmode || graph().changed.empty()))
                return;
            snapnote = false;
        }
        // Leaving the graphics screen clears the picture in the same write
        // as the text screen that follows.
        std::string bytes;
        if (presentgraphics(bytes))
            return;
        if (!s.changed && !s.bell && out.current())
            return;
        s.changed = false;
        out.render(s.pages[0], s.palette, s.bell, bytes);
        s.bell = false;
        if (!bytes.empty())
            writeall(STDOUT_FILENO, bytes.data(), bytes.size());
    }

    int grlines() const override { return 480; }

    // F12 belongs to the front end: the screen as a PNG, and where it went on
    // the last row until the next change redraws it.
    static constexpr int screenshotkey = 1134;
    bool snapnote = false;
    void screenshot()
    {
        std::string note = grsnapkey();
        for (char& c : note)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                c = '?';  // a folder name must not reach the terminal as a control
        std::string b = "\x1b[" + std::to_string(out.rows) + ";1H\x1b[0m\x1b[K" + note;
        writeall(STDOUT_FILENO, b.data(), b.size());
        out.invalidate();
        gfx.invalidate();
        snapnote = true;
    }

    // The graphics screen while a graphics mode is on; true when it was.
    // Brings the picture up to date; false on the text screen, where leaving
    // the graphics screen puts what clears the picture into `lead`.
    bool presentgraphics(std::string& lead)
    {
        auto& s = screen();
        std::string bytes;
        if (grmode() == grtextmode) {
            if (ingraphics) {
                gfx.leave(lead);
                out.invalidate();
                ingraphics = false;
            }
            return false;
        }
        if (!probed) {
            // Asked once, when the first picture is due: a program that never
            // draws one never waits for the terminal's answer.
            grdetect(STDIN_FILENO, STDOUT_FILENO, 500, gfx, inbuf);
            probed = true;
        } else if (remeasure) {
            grmeasure(STDIN_FILENO, STDOUT_FILENO, 500, gfx, inbuf);
        }
        remeasure = false;
        ingraphics = true;
        if (out.rows < grrows() && askedrows != grrows()) {
            // The graph's 30 or 43 text rows want a taller terminal.
            askedrows = grrows();
            const std::string ask = "\x1b[8;" + std::to_string(grrows()) + ";" +
                                    std::to_string(std::max(out.cols, screencols)) + "t";
            writeall(STDOUT_FILENO, ask.data(), ask.size());
        }
        gfx.rows = out.rows;
        gfx.cols = out.cols;
        gfx.truecolor = out.depth == depth24;
        gfx.colour256 = out.depth == depth256;
        if (gfx.current() && !s.bell)
            return true;
        gfx.render(bytes);
        if (gfx.kind != gk_symbols && !fontnoted && glyph(16, 'A') == nullptr) {
            // The picture's text rows are drawn with glyphs there are none of.
            fontnoted = true;
            bytes += "\x1b[" + std::to_string(out.rows) + ";1H\x1b[0m\x1b[K" + grfontreason().substr(0, 79);
        }
        if (s.bell)
            bytes += '\a';
        s.bell = false;
        if (!bytes.empty())
            writeall(STDOUT_FILENO, bytes.data(), bytes.size());
        return true;
    }

    // The screen now up cannot be shown at this size: the text screen below
    // 80 x 24, the graphics screen as symbols below 80 x 6 (a picture is
    // scaled to any size).
    bool unseen() const
    {
        if (grmode() == grtextmode)
            return out.toosmall();
        return gfx.kind == gk_symbols && (out.cols < screencols || out.rows < 6);
    }

    void decode(bool final)
    {
        size_t rest = 0;
        // While the terminal is too small to show the screen, the operator
        // cannot see what a key would do: such keys are dropped.
        for (int k : termkeys::decodeall(inbuf, final, &rest))
            if (k == screenshotkey)
                screenshot();
            else if (!unseen())
                keyput(k);
        inbuf.erase(0, rest);
        if (inbuf.empty())
            escdeadline = -1;
        else if (escdeadline < 0)
            escdeadline = monotime() + escdelayms / 1000.0;
    }

    // Reads what standard input has, without waiting. Each piece is decoded
    // as it comes, so only an unfinished sequence is kept between pieces and
    // a paste of any size costs its length once; keys beyond the buffer's
    // bound are dropped, and reading goes on to the end of what came. A
    // megabyte at a time: the waits see a signal or a redraw in between.
    void readinput()
    {
        if (inputgone)
            return;
        char buf[4096];
        for (int pieces = 0; pieces < 256; ++pieces) {
            pollfd pf{STDIN_FILENO, POLLIN, 0};
            if (poll(&pf, 1, 0) <= 0)
                return;
            const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                inbuf.append(buf, static_cast<size_t>(n));
                decode(false);
                if (static_cast<size_t>(n) < sizeof buf)
                    return;
                continue;
            }
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // End of input or a dead terminal: nothing can be typed any more,
            // and the operator can no longer see or end the program.
            inputgone = true;
            raise(SIGHUP);
            return;
        }
    }

    void pump() override
    {
        takesignals();
        readinput();
        if (!inbuf.empty())
            decode(escdeadline >= 0 && monotime() >= escdeadline);
    }

    int wait(int fd, int timeout_ms) override
    {
        const double deadline = timeout_ms < 0 ? -1 : monotime() + timeout_ms / 1000.0;
        for (;;) {
            if (endsignal != 0)
                return 0;
            pump();
            if (!keybuffer().empty())
                return 1;
            if (redrawdue)
                present();
            const double now = monotime();
            if (deadline >= 0 && now >= deadline)
                return 0;
            double until = deadline;
            if (escdeadline >= 0 && (until < 0 || escdeadline < until))
                until = escdeadline;
            const int ms = until < 0 ? -1 : std::max(0, static_cast<int>(std::ceil((until - now) * 1000.0)));
            pollfd pf[3] = {
                {inputgone ? -1 : STDIN_FILENO, POLLIN, 0}, {wakefd[0], POLLIN, 0}, {fd, POLLIN, 0}};
            const int n = poll(pf, fd >= 0 ? 3 : 2, ms);
            if (n < 0 && errno != EINTR)
                return 0;
            if (n <= 0)
                continue;
            if (pf[1].revents) {
                char drain[64];
                while (read(wakefd[0], drain, sizeof drain) > 0) {
                }
            }
            if (fd >= 0 && pf[2].revents) {
                pump();
                return keybuffer().empty() ? 2 : 1;
            }
        }
    }

    void stop() override
    {
        if (ingraphics) {
            std::string b;
            gfx.leave(b);
            writeall(STDOUT_FILENO, b.data(), b.size());
            ingraphics = false;
        }
        restoreterminal();
        uninstallall();
        out.invalidate();
    }

    int shell(const std::string& banner) override
    {
        // Hand over: the ordinary screen, cooked mode, a visible cursor, the
        // banner at the top in the terminal's own colours.
        restoreterminal();
        std::string b = "\x1b[0m\x1b[H\x1b[2J" + cp437toutf8(banner) + "\r\n";
        writeall(STDOUT_FILENO, b.data(), b.size());

        // Like system(): keyboard signals go to the shell, not to us.
        struct sigaction ign {
        }, oldint, oldquit;
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &oldint);
        sigaction(SIGQUIT, &ign, &oldquit);
        const int status = spawnshell();
        sigaction(SIGINT, &oldint, nullptr);
        sigaction(SIGQUIT, &oldquit, nullptr);

        // A shell with job control may leave the terminal to its own group.
        if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
            struct sigaction oldttou;
            sigaction(SIGTTOU, &ign, &oldttou);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            sigaction(SIGTTOU, &oldttou, nullptr);
        }
        taketerminal();
        inbuf.clear();
        escdeadline = -1;
        querysize();
        out.invalidate();
        gfx.invalidate();
        present();
        return status;
    }
};

}  // namespace

frontend* maketerminal(std::string& reason)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        reason = "standard input and output must be a terminal";
        return nullptr;
    }
    if (tcgetattr(STDIN_FILENO, &savedtios) != 0) {
        reason = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return nullptr;
    }
    if (wakefd[0] < 0 && pipe2(wakefd, O_CLOEXEC | O_NONBLOCK) != 0) {
        reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return nullptr;
    }
    // Raw: bytes as typed, no echo, no signals from keys (Ctrl-C is a key like
    // any other, so unsaved data are not lost by a slip), no output processing.
    rawtios = savedtios;
    rawtios.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    rawtios.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    rawtios.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    rawtios.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    rawtios.c_cflag |= CS8;
    rawtios.c_cc[VMIN] = 1;
    rawtios.c_cc[VTIME] = 0;

    static bool registered = false;
    if (!registered) {
        std::atexit(atexitrestore);
        registered = true;
    }
    installall();

    auto* t = new terminal;
    t->out.depth = terminaldepth();
    palettelength = 0;
    if (t->out.depth == depth16 && setspalette()) {
        const std::string set = paletteset();
        if (set.size() <= sizeof palettebytes) {
            set.copy(palettebytes, set.size());
            palettelength = set.size();
        }
    }
    t->querysize();
    taketerminal();
    t->asktogrow();
    return t;
}

}  // namespace plat::detail
