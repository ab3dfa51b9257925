// Which front end runs: headless until frontstart() chooses another, and back
// to headless after frontstop(), so that nothing touches a terminal that has
// been given back.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "platform/frontend_impl.h"

namespace plat {

namespace detail {

namespace {

std::unique_ptr<frontend>& slot()
{
    static std::unique_ptr<frontend> fe(makeheadless());
    return fe;
}

std::string& reason()
{
    static std::string r;
    return r;
}

}  // namespace

long long byteswritten = 0;
volatile sig_atomic_t endsignal = 0;

namespace {
bool closing = false;
}

void endlostwith(const char* why)
{
    if (endsignal != 0)
        return;
    reason() = why;
    endsignal = endlost;
}

void requestclose()
{
    if (!closing)
        keybuffer().push_back(keyclose);
    closing = true;
}

frontend& current()
{
    return *slot();
}

}  // namespace detail

using detail::current;

int frontstart(frontendkind kind)
{
    auto& fe = detail::slot();
    detail::reason().clear();
    // A file size limit (ulimit -f) would kill the program with the terminal
    // still raw; ignored, a write beyond it fails with EFBIG and is handled
    // as any failed write.
    signal(SIGXFSZ, SIG_IGN);
    std::string why;
    if (kind == fe_auto) {
        // Started from a terminal (standard input and output both on one),
        // the program stays in it; started without one (a desktop entry, a
        // file manager), it opens its window where a display can be opened.
        const bool fromterminal = isatty(0) == 1 && isatty(1) == 1;
        detail::frontend* win = nullptr;
        if (!fromterminal && fe->kind() != fe_window &&
            (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")))
            win = detail::makewindow(why);
        if (win) {
            fe->stop();
            fe.reset(win);
            return 0;
        }
        kind = fe->kind() == fe_window ? fe_window : fe_terminal;
    }
    if (fe->kind() == kind)
        return 0;
    if (kind == fe_headless) {
        fe->stop();
        fe.reset(detail::makeheadless());
        return 0;
    }
    detail::frontend* made = kind == fe_window ? detail::makewindow(why) : detail::maketerminal(why);
    if (!made) {
        detail::reason() = why;
        return 68;  // device unavailable
    }
    fe->stop();
    fe.reset(made);
    return 0;
}

void frontpresent()
{
    current().present();
}

void frontstop()
{
    auto& fe = detail::slot();
    if (fe->kind() == fe_headless)
        return;
    fe->stop();
    fe.reset(detail::makeheadless());
}

frontendkind frontkind()
{
    return current().kind();
}

const std::string& frontreason()
{
    return detail::reason();
}

int runshell(const std::string& banner)
{
    // The cleared screen with the banner is the program's own screen state,
    // the same on every front end; only a terminal really runs the shell.
    vidcolor(7, 0);
    vidcls();
    vidlocate(1, 1);
    vidprint(banner);
    return current().shell(banner);
}

long long frontbytes()
{
    return detail::byteswritten;
}

void frontalert(const std::string& title, const std::string& text)
{
    current().alert(title, text);
}

bool closerequested()
{
    return detail::closing;
}

void closeanswered()
{
    // The close may still wait in the key buffer (it came while the main
    // screen was drawing): taken out, it cannot answer the question it asks.
    auto& keys = detail::keybuffer();
    keys.erase(std::remove(keys.begin(), keys.end(), keyclose), keys.end());
    detail::closing = false;
}

void dieofsignal(int sig)
{
    if (sig == SIGQUIT) {
        const struct rlimit none {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
    }
    signal(sig, SIG_DFL);
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, sig);
    sigprocmask(SIG_UNBLOCK, &s, nullptr);
    raise(sig);
    _exit(128 + sig);
}

}  // namespace plat
