// Standard error as the screen of a run with no operator: the messages of the
// boxes, and the run's phase and read-back progress read from the status
// flags and counters the run keeps, as lines or as a bar on a terminal.
#include "ui/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "core/globals.h"
#include "platform/clock.h"

namespace {

constexpr double linepace = 1.0;  // seconds between two lines of one phase
constexpr double barpace = 0.2;   // seconds between two drawings of the bar
constexpr int barcells = 24;      // characters of the bar between its brackets
constexpr int barwidth = 79;      // columns a drawing covers (the old one blanked)

std::string note;        // the last message
std::string shownphase;  // the phase of the last line or bar
double shownat = -1e9;   // monotonic seconds of it
double phasestart = 0;   // when the phase began
bool barup = false;      // a bar stands on the terminal's last line
int terminal = -1;       // standard error is a terminal: 1, not: 0, not known yet: -1

bool onterminal()
{
    if (terminal < 0)
        terminal = isatty(STDERR_FILENO) == 1 ? 1 : 0;
    return terminal == 1;
}

// The phase the run is in, from its flags: the read-back once it counts
// lines, processing once the acquisition ended, else the wait for the
// synchronisation (modes 2 and 7 until it came) or the acquisition.
std::string currentphase()
{
    if (readvalues >= 0)
        return "reading back";
    if (runended != 0)
        return calcended != 0 ? "run ended" : "processing";
    if ((trsmode == 2 || trsmode == 7) && syncseen == 0)
        return "waiting for the synchronisation signal";
    return "acquiring";
}

}  // namespace

// "0:07" for seconds.
std::string clocktext(double s)
{
    const long whole = s > 0 ? std::lround(s) : 0;
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

namespace {

// What follows the phase: points read of points expected and the time left
// in the read-back, the time so far in the others.
std::string details(double now, double& fraction)
{
    fraction = -1;
    const double elapsed = now - phasestart;
    if (readvalues < 0)
        return clocktext(elapsed);
    const int channels = chanmode == 3 ? 2 : 1;
    const long points = readvalues / channels;
    // Row 0 of the rows due holds no value of its own.
    if (readexpected <= 1)
        return std::to_string(points) + " points";
    const double due = readexpected - 1;
    fraction = points >= due ? 1.0 : points / due;
    std::string text = std::to_string(points) + " of " + std::to_string(std::lround(due)) + " points";
    if (readvalues > 0 && elapsed > 0) {
        const double rate = readvalues / elapsed;  // lines a second
        const double left = (due * channels - readvalues) / rate;
        text += ", " + clocktext(left > 0 ? left : 0) + " left";
    }
    return text;
}

void show(const std::string& phase, const std::string& rest, double fraction)
{
    if (!onterminal()) {
        std::fprintf(stderr, "qmxdesk: %s%s%s\n", phase.c_str(), rest.empty() ? "" : ": ", rest.c_str());
        std::fflush(stderr);
        return;
    }
    std::string line = "qmxdesk: " + phase;
    if (fraction >= 0) {
        const int full = static_cast<int>(fraction * barcells);
        line += " [" + std::string(full, '#') + std::string(barcells - full, '.') + "]";
    }
    if (!rest.empty())
        line += " " + rest;
    if (line.size() > barwidth)
        line.resize(barwidth);
    line.resize(barwidth, ' ');
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    barup = true;
}

}  // namespace

void unattendednote(const std::string& text)
{
    note = text;
    progressend();
    std::fprintf(stderr, "qmxdesk: %s\n", text.c_str());
    std::fflush(stderr);
}

const std::string& lastnote()
{
    return note;
}

void runprogress()
{
    if (unattended == 0)
        return;
    const double now = plat::monotime();
    const std::string phase = currentphase();
    if (phase != shownphase) {
        shownphase = phase;
        phasestart = now;
    } else if (now - shownat < (onterminal() ? barpace : linepace)) {
        return;
    }
    shownat = now;
    double fraction = 0;
    const std::string rest = details(now, fraction);
    show(phase, rest, fraction);
}

void progressphase(const std::string& phase)
{
    if (unattended == 0)
        return;
    shownphase = phase;
    shownat = phasestart = plat::monotime();
    show(phase, "", -1);
}

void progressend()
{
    if (barup)
        std::fputc('\n', stderr);
    barup = false;
}
