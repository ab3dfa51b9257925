// Test support: the test clock for one scope. While it is on, waits that
// nothing can end cost no real time (platform/clock.h says when a wait may
// be skipped); it goes off again however the scope is left, so the next test
// of the binary runs on real time.
#pragma once
#include "platform/clock.h"

namespace testclock {

struct on {
    on() { plat::testclock(true); }
    ~on() { plat::testclock(false); }
    on(const on&) = delete;
    on& operator=(const on&) = delete;
};

}  // namespace testclock
