// Time as the program uses it: seconds since local midnight for the texts and
// run headers, a monotonic clock for the deadlines of waits, date and time texts.
#pragma once
#include <string>

namespace plat {

// Seconds since local midnight (with fractions), like the PC's timer.
double timer();

// Seconds on a monotonic clock: deadlines and elapsed time, never jumps.
double monotime();

// "MM-DD-YYYY" and "HH:MM:SS" of the local time now.
std::string datetext();
std::string timetext();

// "YYYY-MM-DD HH:MM:SS.mmm" of the local time now, for time stamps in logs.
std::string stamptext();

}  // namespace plat
