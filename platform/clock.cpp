// The clocks: seconds since local midnight for what the operator reads,
// CLOCK_MONOTONIC for every deadline, the sleeps of the platform's waits, and
// the test clock that skips the sleeps nothing could end.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/inject.h"

namespace plat {

namespace {

// Seconds the test clock has skipped so far; 0 unless a test turned it on.
// Written by the thread that waits, read by the peers' threads too.
std::atomic<double> skipped{0.0};
std::atomic<bool> clockon{false};

struct localnow {
    std::tm tm{};
    long nsec = 0;
};

localnow now()
{
    // A wall clock that cannot be read stands at the epoch.
    timespec ts{};
    if (detail::gate(callclock) == 0)
        clock_gettime(CLOCK_REALTIME, &ts);
    if (const double s = skipped.load(); s > 0) {
        const long long ns = ts.tv_nsec + std::llround((s - std::floor(s)) * 1e9);
        ts.tv_sec += static_cast<time_t>(s) + static_cast<time_t>(ns / 1000000000);
        ts.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    localnow n;
    localtime_r(&ts.tv_sec, &n.tm);
    n.nsec = ts.tv_nsec;
    return n;
}

double realmonotime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// An in-process peer as the test clock knows it.
struct peer {
    int id = 0;
    int fd = -1;
    bool busy = false;
    double due = -1;  // monotime at which its pause ends; -1 when not pausing
};

// The peers and the signal of their changes; one lock for all of it and for
// every skip, so that no peer changes while a wait decides.
struct peers {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<peer> list;
    int last = 0;
};

peers& registry()
{
    static peers p;
    return p;
}

peer* find(peers& p, int id)
{
    for (auto& q : p.list)
        if (q.id == id)
            return &q;
    return nullptr;
}

// The peer still has to act: it said so, or what the program wrote waits
// unread on its descriptor (a poll of a pseudo-terminal's side pushes what
// the other side wrote through first, so nothing in transit is missed). A
// peer in its pause reads only once the pause is over.
bool pending(const peer& q)
{
    if (q.busy)
        return true;
    if (q.due >= 0)
        return false;
    pollfd p{q.fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

void skip(double seconds)
{
    if (seconds > 0)
        skipped.store(skipped.load() + seconds);
}

// The wait of clockpoll and clocksleep with the test clock on, until
// `deadline` on monotime (infinity: no limit).
int skippingpoll(pollfd* fds, int count, double deadline)
{
    auto& p = registry();
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        bool acting = false;
        for (const auto& q : p.list)
            acting = acting || pending(q);
        // Looked at after the peers: a peer writes before it goes idle, so
        // an idle peer's answer is seen here. What is there ends the wait
        // even while a peer acts (it may wait for us to read).
        const int r = poll(fds, static_cast<nfds_t>(count), 0);
        if (r != 0)
            return r;
        // A peer slower than the wait itself is as late as on the real clock.
        const double t = monotime();
        if (t >= deadline)
            return 0;
        if (acting) {
            // It says when it is done; the slice covers a peer that has not
            // yet noticed what it was sent, which nothing signals.
            p.changed.wait_for(held, std::chrono::milliseconds(5));
            continue;
        }
        peer* first = nullptr;
        for (auto& q : p.list)
            if (q.due >= 0 && (!first || q.due < first->due))
                first = &q;
        if (first && first->due <= deadline) {
            skip(first->due - t);
            first->due = -1;
            first->busy = true;
            p.changed.notify_all();
            continue;
        }
        if (deadline == std::numeric_limits<double>::infinity()) {
            // No end and nothing in-process to come: what ends it is real.
            held.unlock();
            return count > 0 ? poll(fds, static_cast<nfds_t>(count), -1) : 0;
        }
        skip(deadline - t);
        return 0;
    }
}

}  // namespace

double timer()
{
    const localnow n = now();
    return n.tm.tm_hour * 3600.0 + n.tm.tm_min * 60.0 + n.tm.tm_sec + n.nsec / 1e9;
}

double monotime()
{
    return realmonotime() + skipped.load();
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

int clockpoll(pollfd* fds, int count, int timeout_ms)
{
    if (!clockon.load())
        return poll(fds, static_cast<nfds_t>(count), timeout_ms);
    const double deadline =
        timeout_ms < 0 ? std::numeric_limits<double>::infinity() : monotime() + timeout_ms / 1000.0;
    return skippingpoll(fds, count, deadline);
}

void clocksleep(double seconds)
{
    const double until = monotime() + seconds;
    if (clockon.load()) {
        skippingpoll(nullptr, 0, until);
        return;
    }
    for (double left = seconds; left > 0; left = until - monotime()) {
        timespec ts{static_cast<time_t>(left), static_cast<long>((left - static_cast<time_t>(left)) * 1e9)};
        ppoll(nullptr, 0, &ts, nullptr);
    }
}

void testclock(bool on)
{
    clockon.store(on);
    registry().changed.notify_all();
}

bool testclockon()
{
    return clockon.load();
}

int testpeerjoin(int fd)
{
    auto& p = registry();
    std::lock_guard<std::mutex> held(p.lock);
    peer q;
    q.id = ++p.last;
    q.fd = fd;
    p.list.push_back(q);
    return q.id;
}

void testpeerbusy(int id, bool busy)
{
    auto& p = registry();
    std::lock_guard<std::mutex> held(p.lock);
    if (peer* q = find(p, id))
        q->busy = busy;
    p.changed.notify_all();
}

void testpeerleave(int id)
{
    auto& p = registry();
    std::lock_guard<std::mutex> held(p.lock);
    p.list.erase(std::remove_if(p.list.begin(), p.list.end(), [id](const peer& q) { return q.id == id; }),
                 p.list.end());
    p.changed.notify_all();
}

bool testpeerpause(int id, int ms, int stopfd)
{
    auto stopped = [stopfd](int wait) {
        pollfd s{stopfd, POLLIN, 0};
        return poll(&s, 1, wait) > 0;
    };
    if (!clockon.load())
        return !stopped(std::max(ms, 0));
    auto& p = registry();
    std::unique_lock<std::mutex> held(p.lock);
    peer* q = find(p, id);
    if (!q)
        return !stopped(std::max(ms, 0));
    q->busy = false;
    q->due = monotime() + ms / 1000.0;
    p.changed.notify_all();
    // Woken by a wait that skips to the end of the pause (it makes us busy),
    // or by the pause ending in real time; the stop descriptor is looked at
    // every few milliseconds.
    for (;;) {
        q = find(p, id);
        if (!q)
            return false;
        if (q->due < 0)
            return true;
        const double left = q->due - monotime();
        if (left <= 0) {
            q->due = -1;
            q->busy = true;
            return true;
        }
        if (stopped(0)) {
            q->due = -1;
            return false;
        }
        p.changed.wait_for(held, std::chrono::duration<double>(std::min(left, 0.01)));
    }
}

}  // namespace plat
