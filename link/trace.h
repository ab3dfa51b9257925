// The link trace for service: with the settings line LINKTRACE naming a file,
// every command sent to the instrument and every reply received is appended
// to it, one time-stamped line each.
#pragma once
#include <string>

// Appends one exchange: direction '>' sent, '<' received. Does nothing when
// the trace is off; a trace that cannot be written is given up silently.
void tracelink(char direction, const std::string& bytes);
