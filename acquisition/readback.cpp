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
constexpr double datalinemax = 64;  // characters of a data line at most: "-123456789012.5 A!" and its CR LF, twice over
constexpr double blockslack = 4096;  // characters a block may hold beyond its data lines

void check(int e)
{
    if (e != 0)
        fault(e);
}

// ESC typed meanwhile (other keys are dropped, as the run drops them anyway).
bool escaped()
{
    runprogress();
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

void readdatablk()
{
    procname = "readdatablk";
    readcomplete = 1;
    readendtext.clear();
    if (linktype != 1)
        return;
    readcomplete = 0;
    readvalues = 0;
    int attempts = 0;
    linkerror = 0;
    std::string chunk;
    // What the run can have produced; a line that goes on sending beyond it
    // is not the instrument's block.
    const double bound = readbackbound();
    double written = 0;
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
                    guard([&] { check(plat::serread(chunk, room < waiting ? static_cast<int>(room) : waiting)); });
                    tracelink('<', chunk);
                    if (linkerror) {
                        readendtext = "the line was lost";
                        return;
                    }
                    guard([&] { tmpwrite(chunk); });
                    written += static_cast<double>(chunk.size());
                    readvalues += static_cast<int32_t>(std::count(chunk.begin(), chunk.end(), '\n'));
                    break;
                }
                if (linkerror) {
                    readendtext = "the line was lost";
                    return;
                }
                // ESC ends the read-back with what arrived.
                if (escaped()) {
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
            if (escaped()) {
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
        if (escaped()) {
            readendtext = "ESC";
            return;
        }
    }
}
