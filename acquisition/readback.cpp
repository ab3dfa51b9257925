// The copying of the instrument's data into the temporary file after a run:
// as one block over the serial line, or line by line in immediate mode over
// either link, each held to what the run can have produced.
#include "acquisition/readback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "acquisition/memory.h"
#include "acquisition/tempfile.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "link/status.h"
#include "link/trace.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/gpib.h"
#include "platform/serial.h"
#include "ui/progress.h"
#include "ui/toolkit.h"

namespace {

constexpr double silence = 2.0;   // seconds without a character before ENQ is sent again
constexpr int gpibdataline = 50;  // characters of one IEEE-488 read in immediate mode
constexpr int blockgather = 32;   // characters a block read lets arrive before it takes them
constexpr double datalinemax =
    64;  // characters of a data line at most: "-123456789012.5 A!" and its CR LF, twice over
constexpr double blockslack = 4096;  // characters a block may hold beyond its data lines

void check(int e)
{
    if (e != 0)
        fault(e);
}

// The reading box's free row: the points read of the points expected and
// the time left.
constexpr int countrow = 16;
constexpr int countcol = 30;
constexpr int countwidth = 40;      // up to the box's right frame
constexpr double countpace = 0.25;  // seconds between two drawings at least
constexpr double drawcost = 16;     // screen bytes of a drawing beyond its text: cursor, colour

double readstart;       // monotonic seconds the read-back began
double countat;         // monotonic seconds of the last drawing
double countbytes;      // line characters received at the last drawing
std::string counttext;  // the text drawn last

// "120 of 400 points, 0:05 left"; without the time left at the end. In block
// mode the time left is the rest at the line's baud rate (ten bits a
// character) and the characters per value so far; line by line it is the
// rest at the pace of the values so far, requests and replies included.
std::string readingtext(double received, bool ended)
{
    const int channels = chanmode == 3 ? 2 : 1;
    const long points = std::max<int32_t>(readvalues, 0) / channels;
    // readexpected counts row 0, the zero baseline, which is never read.
    if (readexpected <= 1)
        return std::to_string(points) + " points";
    const double due = readexpected - 1;
    std::string text = std::to_string(points) + " of " + std::to_string(std::lround(due)) + " points";
    const double values = due * channels - readvalues;
    if (ended || readvalues <= 0 || values <= 0)
        return text;
    double left = -1;
    if (readmode == 0 && baudrate > 0)
        left = values * (received / readvalues) / (baudrate / 10.0);
    else if (plat::monotime() > readstart)
        left = values * (plat::monotime() - readstart) / readvalues;
    if (left >= 0)
        text += ", " + clocktext(left) + " left";
    return text;
}

// Draws the count when it changed, a few times a second at most, and only
// once the line has brought in more characters than the drawing writes, so
// a slow line is never outrun by its own progress; `ended` draws it at once.
void showreading(double received, bool ended)
{
    const double now = plat::monotime();
    if (!ended && now - countat < countpace)
        return;
    std::string text = readingtext(received, ended);
    if (text == counttext)
        return;
    if (!ended && received - countbytes < static_cast<double>(text.size()) + drawcost)
        return;
    counttext = text;
    countat = now;
    countbytes = received;
    text.resize(countwidth, ' ');
    color(1, 7);
    writeat(countrow, countcol, text);
}

// The start of the count: nothing read yet.
void startreading()
{
    readstart = countat = plat::monotime();
    countbytes = 0;
    counttext.clear();
    showreading(0, true);
}

// ESC typed meanwhile (other keys are dropped, as the run drops them anyway).
bool escaped(double received)
{
    runprogress();
    showreading(received, false);
    return readkeytimed(0) == keyesc;
}

}  // namespace

// Characters a block read-back may carry: the points the run can have
// produced (modes 6 and 7: as many as the data set can hold), each channel's
// value on a line of its own, and a margin.
static double readbackbound()
{
    const int channels = chanmode == 3 ? 2 : 1;
    double points = 0;
    if (trsmode >= 1 && trsmode <= 5)
        points = lastindex < 0 ? maxpoints : std::min<double>(std::round(lastindex) + 1, maxpoints);
    else
        points = std::floor(memoryfree() / pointbytes()) + 1;
    return points * channels * datalinemax + blockslack;
}

void endreading()
{
    showreading(countbytes, true);
}

void readdatablk()
{
    procname = "readdatablk";
    readcomplete = 1;
    readendtext.clear();
    if (linktype != 1)
        return;
    readcomplete = 0;
    readvalues = 0;
    startreading();
    int attempts = 0;
    linkerror = 0;
    std::string chunk;
    // What the run can have produced; a line that goes on sending beyond it
    // is not the instrument's block.
    const double bound = readbackbound();
    double written = 0;
    double sinceline = 0;  // characters since the last line end
    for (;;) {
        ++attempts;
        writeqmx("ENQ");
        // Each piece the receive buffer holds goes to the file as it came;
        // the block ends with the end-of-data character 26.
        bool again = false;
        while (!again) {
            if (chunk.find('\x1a') != std::string::npos) {
                readcomplete = 1;
                return;
            }
            if (written >= bound) {
                readendtext = "the line sent more than the run can have produced";
                return;
            }
            const double t0 = plat::monotime();
            for (;;) {
                int waiting = 0;
                guard([&] {
                    waiting = plat::sercount();
                    if (waiting < 0)
                        fault(errdeviceio);
                });
                if (waiting > 0) {
                    const double room = bound - written;
                    chunk.clear();
                    guard([&] {
                        check(plat::serread(chunk, room < waiting ? static_cast<int>(room) : waiting));
                    });
                    tracelink('<', chunk);
                    if (linkerror) {
                        readendtext = "the line was lost";
                        return;
                    }
                    guard([&] { tmpwrite(chunk); });
                    written += static_cast<double>(chunk.size());
                    readvalues += static_cast<int32_t>(std::count(chunk.begin(), chunk.end(), '\n'));
                    // The block is data lines: a line longer than any of
                    // them is noise, and the rest of it would be too.
                    const size_t lf = chunk.rfind('\n');
                    sinceline = lf == std::string::npos ? sinceline + static_cast<double>(chunk.size())
                                                        : static_cast<double>(chunk.size() - lf - 1);
                    if (sinceline > datalinemax && chunk.find('\x1a') == std::string::npos) {
                        readendtext = "the line sends noise";
                        return;
                    }
                    break;
                }
                if (linkerror) {
                    readendtext = "the line was lost";
                    return;
                }
                // ESC ends the read-back with what arrived.
                if (escaped(written)) {
                    readendtext = "ESC";
                    return;
                }
                const double left = t0 + silence - plat::monotime();
                if (left < 0) {
                    if (attempts >= retrycount) {
                        readendtext = "no end of data from the instrument";
                        return;
                    }
                    again = true;
                    break;
                }
                // A block arrives character by character: letting a few
                // dozen gather first costs the transfer nothing and spares a
                // wake-up per character. A key ends the wait too.
                plat::frontpresent();
                const int ms = static_cast<int>(left * 1000.0) + 1;
                if (waitlinkorkey(ms) == 2)
                    plat::serwait(ms, blockgather);
            }
            if (escaped(written)) {
                readendtext = "ESC";
                return;
            }
        }
    }
}

void readdataimd()
{
    procname = "readdataimd";
    // An instrument that reports data ready for ever is held to what the
    // run can have produced, as the block is.
    const double bound = readbackbound();
    double written = 0;
    readcomplete = 0;
    readendtext.clear();
    readvalues = 0;
    startreading();
    for (;;) {
        if (written >= bound) {
            readendtext = "the instrument sent more than the run can have produced";
            return;
        }
        // The instrument has no more data once it stops saying so; a line
        // that fails to answer has not said it.
        linkerror = 0;
        if (readstatus1() != 3) {
            if (linkerror == 0 && linkstate == 0 && linksilent == 0)
                readcomplete = 1;
            else
                readendtext = "the line was lost";
            return;
        }
        linkerror = 0;
        if (linktype == 1) {
            std::string line;
            readqmx("ENQ", line);
            if (linkerror == 0) {
                guard([&] { tmpwrite(line + "\r\n"); });
                ++readvalues;
            }
            written += static_cast<double>(line.size()) + 2;
        } else if (linktype == 2) {
            // The instrument talks its next line; what the read leaves of
            // the buffer stays blank and is stored with it.
            std::string buffer(gpibdataline, ' ');
            guard([&] {
                int count = 0;
                check(plat::gpibread(gpibdevice, buffer, count));
            });
            tracelink('<', buffer);
            if (linkerror == 0) {
                guard([&] { tmpwrite(buffer); });
                ++readvalues;
            }
            written += gpibdataline;
        }
        if (escaped(written)) {
            readendtext = "ESC";
            return;
        }
    }
}
