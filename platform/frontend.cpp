// Which front end runs: headless until frontstart() chooses another, and back
// to headless after frontstop(), so that nothing touches a terminal that has
// been given back.
#include <signal.h>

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
    if (kind == fe_auto)
        kind = fe_terminal;  // no window front end yet
    if (fe->kind() == kind)
        return 0;
    if (kind == fe_headless) {
        fe->stop();
        fe.reset(detail::makeheadless());
        return 0;
    }
    if (kind == fe_window) {
        detail::reason() = "the window front end is not available in this build";
        return 68;  // device unavailable
    }
    std::string why;
    detail::frontend* term = detail::maketerminal(why);
    if (!term) {
        detail::reason() = why;
        return 68;
    }
    fe->stop();
    fe.reset(term);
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

}  // namespace plat
