// The headless front end of the unit tests: no terminal at all. Keys come from
// the test's script; a wait that nothing could ever end throws plat::starved,
// while a wait on a real descriptor (the simulator's pty) polls it on the
// clock in force (the test clock skips what nothing can end).
#include <poll.h>

#include <cerrno>
#include <cmath>

#include "platform/clock.h"
#include "platform/frontend_impl.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace plat::detail {

namespace {

struct headless final : frontend {
    frontendkind kind() const override { return fe_headless; }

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
