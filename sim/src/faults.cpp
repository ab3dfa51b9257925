// A reply of the instrument on its way to a link, through the faults of the
// line: silence, line noise in its place, endless babble on the serial line,
// a late start, slow characters, or the reply in two halves.
#include "simulator.h"

#include <cstdio>

namespace qmxsim {

namespace {

// Line noise: a few bytes of anything but a line end, then CR LF.
std::string junk(std::mt19937_64& rng)
{
    std::uniform_int_distribution<int> len(1, 12), byte(1, 255);
    std::string s;
    for (int n = len(rng); static_cast<int>(s.size()) < n;) {
        int b = byte(rng);
        if (b != '\r' && b != '\n')
            s += static_cast<char>(b);
    }
    return s + "\r\n";
}

// Noise without a line end, as a device that is not the instrument (or a
// wrong baud rate) sends: n bytes of anything but CR and LF.
std::string babbletext(std::mt19937_64& rng, size_t n)
{
    std::uniform_int_distribution<int> byte(1, 255);
    std::string s;
    s.reserve(n);
    while (s.size() < n) {
        int b = byte(rng);
        if (b != '\r' && b != '\n')
            s += static_cast<char>(b);
    }
    return s;
}

}  // namespace

std::string Faults::text() const
{
    char b[180];
    std::snprintf(b, sizeof b, "silence=%d slow=%g fragment=%g late=%g garbage=%ld babble=%d", silence,
                  slowcps, fragment * 1000, late * 1000, garbage, babble);
    return b;
}

void Simulator::emit(Link l, const std::string& text)
{
    double now = monotime();
    if (faults_.silence)
        return;
    std::string t = text;
    if (faults_.babble && l == Link::serial) {
        // One run of noise at a time, 100,000 characters (104 s at 9600
        // baud); the replies meanwhile are lost in it.
        if (serial_.queued() > 1000)
            return;
        trace_.line('*', "babble instead of " + escapetext(text), now);
        Segment b;
        b.notbefore = now;
        b.bytes = babbletext(noise_, 100000);
        serial_.queue(b, now);
        return;
    } else if (faults_.garbage > 0) {
        --faults_.garbage;
        t = junk(noise_);
    }
    trace_.line('>', t, now);
    Segment s;
    s.notbefore = now + faults_.late;
    s.chartime = faults_.slowcps > 0 ? 1.0 / faults_.slowcps : 0;
    std::vector<Segment> parts;
    if (faults_.fragment > 0 && t.size() > 1) {
        Segment b = s;
        s.bytes = t.substr(0, t.size() / 2);
        s.eoi = false;
        b.bytes = t.substr(t.size() / 2);
        b.gap = faults_.fragment;
        parts = {s, b};
    } else {
        s.bytes = t;
        parts = {s};
    }
    for (Segment& p : parts) {
        if (l == Link::serial)
            serial_.queue(p, now);
        else
            gpib_.queue(p, now);
    }
}

// The bus asks for the next data line of an immediate read-back; a silent
// instrument has none.
bool Simulator::talk(double now, std::string& line)
{
    if (faults_.silence || !qmx_.talk(now, line))
        return false;
    trace_.line('>', line, now);
    return true;
}

}  // namespace qmxsim
