// The headless front end of the unit tests and of runs with no operator: no
// terminal at all. Keys come from the test's script; a wait that nothing could
// ever end throws plat::starved, while a wait on a real descriptor (the
// simulator's pty) polls it on the clock in force (the test clock skips what
// nothing can end). Unattended, the waits take their time and SIGINT and
// SIGTERM come in as ESC through a pipe the handler writes to.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "platform/clock.h"
#include "platform/frontend_impl.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat::detail {

namespace {

// Unattended: the pipe that wakes a wait when a signal came (read end 0,
// the handler writes to end 1), and the first signal.
bool unattended = false;
int wakepipe[2] = {-1, -1};
volatile sig_atomic_t firstsignal = 0;

void onsignal(int sig)
{
    if (firstsignal == 0)
        firstsignal = sig;
    const int saved = errno;
    const char one = 1;
    if (::write(wakepipe[1], &one, 1) < 0) {
        // A full pipe holds ESCs enough.
    }
    errno = saved;
}

struct headless final : frontend {
    frontendkind kind() const override { return fe_headless; }

    // Each signal that came is one ESC.
    void pump() override
    {
        if (!unattended)
            return;
        char got[64];
        ssize_t n;
        while ((n = ::read(wakepipe[0], got, sizeof got)) > 0)
            for (ssize_t i = 0; i < n; ++i)
                keyput(keyesc);
    }

    // A timed wait that really passes: on the link's descriptor and the
    // signal pipe, or on the clock; without a limit only a signal ends one
    // that has no descriptor.
    int waitunattended(int fd, int timeout_ms)
    {
        const double deadline = monotime() + timeout_ms / 1000.0;
        for (;;) {
            pump();
            if (!keybuffer().empty())
                return 1;
            int ms = -1;
            if (timeout_ms >= 0)
                ms = std::max(0, static_cast<int>(std::ceil((deadline - monotime()) * 1000.0)));
            pollfd p[2] = {{wakepipe[0], POLLIN, 0}, {fd, POLLIN, 0}};
            const int n = clockpoll(p, fd >= 0 ? 2 : 1, ms);
            if (n > 0 && p[0].revents != 0)
                continue;  // the signal's ESC is taken at the top
            if (n > 0)
                return 2;
            if (n == 0)
                return 0;
            if (errno != EINTR)
                return 0;
        }
    }

    // The next scripted key is typed now when its screen condition holds.
    static bool typescripted()
    {
        auto& q = keyscriptqueue();
        if (q.empty())
            return false;
        const auto& next = q.front();
        if (next.key == nokey) {
            q.pop_front();  // a wait that the test lets pass without a key
            return false;
        }
        if (!next.when.empty()) {
            bool shown = false;
            for (int r = 1; r <= screenrows && !shown; ++r)
                shown = vidtext(r).find(next.when) != std::string::npos;
            // In a graphics mode the text rows of the picture count too.
            for (int r = 1; r <= grrows() && !shown && grmode() != grtextmode; ++r)
                shown = grtext(r).find(next.when) != std::string::npos;
            if (!shown)
                return false;
        }
        keybuffer().push_back(next.key);
        q.pop_front();
        return true;
    }

    int wait(int fd, int timeout_ms) override
    {
        if (!keybuffer().empty() || typescripted())
            return 1;
        if (unattended)
            return waitunattended(fd, timeout_ms);
        if (fd < 0) {
            // No key is scripted and none can arrive: an endless wait is a
            // fault of the test, a finite one simply ends now (on the test
            // clock its time passes, and in-process peers act meanwhile).
            if (timeout_ms < 0)
                throw starved{};
            if (testclockon())
                clocksleep(timeout_ms / 1000.0);
            return 0;
        }
        const double deadline = monotime() + timeout_ms / 1000.0;
        for (;;) {
            int ms = -1;
            if (timeout_ms >= 0)
                ms = std::max(0, static_cast<int>(std::ceil((deadline - monotime()) * 1000.0)));
            pollfd p{fd, POLLIN, 0};
            const int n = clockpoll(&p, 1, ms);
            if (n > 0)
                return 2;  // readable, hung up or in error: the caller's read tells which
            if (n == 0)
                return 0;
            if (errno != EINTR)
                return 0;
        }
    }
};

}  // namespace

frontend* makeheadless()
{
    return new headless;
}

}  // namespace plat::detail

namespace plat {

void frontunattended()
{
    using namespace detail;
    if (unattended)
        return;
    frontstart(fe_headless);
    if (::pipe2(wakepipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;  // no pipe: the signals end the program as they would anyway
    struct sigaction sa {};
    sa.sa_handler = onsignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a wait in poll sees EINTR and looks again
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    unattended = true;
}

int interruption()
{
    return detail::firstsignal;
}

}  // namespace plat
