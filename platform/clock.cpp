// The clocks: seconds since local midnight for what the operator reads,
// CLOCK_MONOTONIC for every deadline.
#include <cstdio>
#include <ctime>

#include "platform/clock.h"

namespace plat {

namespace {

struct localnow {
    std::tm tm{};
    long nsec = 0;
};

localnow now()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    localnow n;
    localtime_r(&ts.tv_sec, &n.tm);
    n.nsec = ts.tv_nsec;
    return n;
}

}  // namespace

double timer()
{
    const localnow n = now();
    return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.nsec / 1e9;
}

double monotime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

std::string datetext()
{
    const localnow n = now();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_year + 1900);
    return buf;
}

std::string timetext()
{
    const localnow n = now();
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec);
    return buf;
}

std::string stamptext()
{
    const localnow n = now();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", n.tm.tm_year + 1900,
                  n.tm.tm_mon + 1, n.tm.tm_mday, n.tm.tm_hour, n.tm.tm_min, n.tm.tm_sec, n.nsec / 1000000);
    return buf;
}

}  // namespace plat
