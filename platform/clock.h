// Time as the program uses it: seconds since local midnight for the texts and
// run headers, a monotonic clock for the deadlines of waits, date and time
// texts; the platform's sleeps on descriptors, and the unit tests' test clock.
#pragma once
#include <string>

struct pollfd;

namespace plat {

// Seconds since local midnight (with fractions), like the PC's timer.
double timer();

// Seconds on a monotonic clock: deadlines and elapsed time, never jumps back.
double monotime();

// "MM-DD-YYYY" and "HH:MM:SS" of the local time now.
std::string datetext();
std::string timetext();

// "YYYY-MM-DD HH:MM:SS.mmm" of the local time now, for time stamps in logs.
std::string stamptext();

// The platform's waits sleep through these two, never in poll() or
// ppoll() themselves, so that the test clock can skip what they would sleep.
// clockpoll is poll(): until a descriptor is ready or timeout_ms has passed
// (negative: no limit); its result, -1 with errno (EINTR) for the caller to
// retry. clocksleep sleeps `seconds` (fractions of a millisecond count).
int clockpoll(pollfd* fds, int count, int timeout_ms);
void clocksleep(double seconds);

// The test clock, for unit tests on the headless front end. Off, everything
// above runs on the system's clocks. testclock(true): a wait that nothing
// can end before its deadline does not sleep but moves the clock on to that
// deadline, so a time-out costs no real time. The clocks above (timer,
// monotime and the texts alike) read the real time plus everything skipped
// so far; testclock(false) stops the skipping and keeps what was skipped, so
// time never goes back.
//
// A wait is skipped only when nothing can end it sooner: its descriptors
// have nothing to read (looked at with a poll of 0 ms) and every in-process
// peer is idle, that is not acting and with nothing the program wrote still
// unread on its descriptor. A peer pausing (testpeerpause) is woken by the
// clock when its pause ends before the deadline: the clock moves to the end
// of the pause, and the wait goes on once the peer has acted. A peer in
// another process (the simulator) is unknown to the clock, which would take
// its answer of a few real milliseconds for silence: turn the test clock on
// only where such a peer is silent by construction (its silence fault set).
void testclock(bool on);
bool testclockon();

// An in-process peer of a test (a scripted instrument on a thread of the
// test, reading `fd`, the other end of the program's descriptor). join
// registers it idle and returns its handle; busy(true) as soon as it has
// something to do (before it reads what woke it), busy(false) once what it
// does is written; leave unregisters it.
int testpeerjoin(int fd);
void testpeerbusy(int peer, bool busy);
void testpeerleave(int peer);
// The peer's own pause of ms between two acts, on the clock in force; it is
// busy again when it returns. false when `stopfd` became readable first.
bool testpeerpause(int peer, int ms, int stopfd);

}  // namespace plat
