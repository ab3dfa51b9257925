// The trigger abscissae of a coming run (fillcorx), the memory it may take,
// and the copying of the instrument's data into the temporary file, as one
// block over the serial line or line by line in immediate mode.
#include "acquisition/readback.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "link/status.h"
#include "link/trace.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/gpib.h"
#include "platform/serial.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

// ---- memory ----

double memoryfree()
{
    if (memorybudget > 0)
        return memorybudget;
    // "MemAvailable:   12345678 kB"
    FILE* f = std::fopen("/proc/meminfo", "re");
    double bytes = -1;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                bytes = static_cast<double>(kb) * 1024.0;
                break;
            }
        }
        std::fclose(f);
    }
    if (bytes < 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        bytes = pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
    }
    return bytes;
}

double pointbytes()
{
    const double channels = chanmode == 3 ? 2 : chanmode == 1 || chanmode == 2 ? 1 : 0;
    return static_cast<double>(sizeof abscissa[0]) + channels * static_cast<double>(sizeof chana[0] + sizeof flaga[0]);
}

// ---- the abscissae ----

// The triggers of one row of the sequence; a negative count (only from an
// edited settings file) gives none.
static int64_t rowcount(int row)
{
    return trigseq[row][1] > 0 ? trigseq[row][1] : 0;
}

// Rows 1..last of the sequence, last being the row before the first without
// triggers; row 20 is the last the sequence text can carry.
static int lastrow()
{
    int row = 1;
    while (row <= 20 && trigseq[row][1] != 0)
        ++row;
    return row - 1;
}

void fillcorx()
{
    procname = "fillcorx";
    lastindex = 0;
    const bool fast = trsmode == 2 && fastrepetitive > 1;
    const int last = lastrow();
    // Passes of the repetition loop: a counter from fastrepetitive down while
    // it is above 0, so 2.5 makes three. A mode-2 run that is not fast makes
    // one, whatever a settings file says (a value below 1 would otherwise
    // size the array below the values written).
    int64_t passes = 1;
    if (fast)
        passes = static_cast<int64_t>(std::ceil(static_cast<double>(fastrepetitive)));

    if (trsmode >= 1 && trsmode <= 5) {
        int64_t triggers = 0;
        for (int row = 1; row <= last; ++row)
            triggers += rowcount(row);
        lastindex = static_cast<float>(triggers);
        double n = static_cast<double>(triggers) + 1;
        if (trsmode == 2)
            n *= static_cast<double>(passes);
        abscissa.assign(11, 0.0);
        abscissa.shrink_to_fit();
        chana.assign(11, {0.0, 0.0, 0.0});
        chana.shrink_to_fit();
        chanb.assign(11, {0.0, 0.0, 0.0});
        chanb.shrink_to_fit();
        double available = 0;
        if (chanmode >= 1 && chanmode <= 3)
            available = std::floor(memoryfree() / pointbytes());
        if (n > available) {
            errormessage("Not enough memory", 0);
            lastindex = -1;
            return;
        }
        if (n + 1 > static_cast<double>(abscissa.max_size()))
            fault(erroutofmemory);
        abscissa.assign(static_cast<size_t>(n) + 1, 0.0);
    }
    if (abscissa.empty())
        abscissa.assign(1, 0.0);

    // Products of sequence values are exact in 64 bits; within the 32-bit
    // range they are the instrument's own 32-bit products.
    const int64_t direction = trigseq[0][1];
    const int64_t start = trigseq[0][2];
    size_t k = 0;
    auto append = [&](double v) {
        ++k;
        abscissa[k] = v;
    };
    switch (trsmode) {
    case 1:
    case 3:
    case 4:
    case 5: {
        const int64_t sign = trsmode == 1 ? 1 : direction;
        abscissa[0] = static_cast<double>(start);
        for (int row = 1; row <= last; ++row) {
            const double step = static_cast<double>(sign * trigseq[row][2]);
            for (int64_t i = rowcount(row); i > 0; --i)
                append(abscissa[k] + step);
        }
        abscissa[k + 1] = 0;
        break;
    }
    case 2:
        if (fast && (timemode == "SSY" || timemode == "IFT")) {
            const bool ssy = timemode == "SSY";
            const double start1000 = static_cast<double>(start * 1000);
            abscissa[0] = start1000;
            // Repetition r is shifted by r increments and starts r periods
            // later. Both are products, exact in a double: a running sum in
            // single precision drifts by microseconds once the periods pass
            // 2^24 us, enough to put a repetition's start before the last
            // trigger of the one before.
            double shift = 0, periods = 0;
            for (int64_t pass = 0; pass < passes; ++pass) {
                bool first = true;
                for (int row = 1; row <= last; ++row) {
                    const double step = static_cast<double>(static_cast<int64_t>(trigseq[row][2]) * 1000);
                    for (int64_t i = rowcount(row); i > 0; --i) {
                        if (!ssy && first) {
                            append(abscissa[k] + step + shift);
                            first = false;
                        } else {
                            append(abscissa[k] + step);
                        }
                    }
                }
                shift = static_cast<double>(pass + 1) * static_cast<double>(fastincrement);
                periods = static_cast<double>(pass + 1) * static_cast<double>(fastperiod);
                // The start of the next repetition.
                if (ssy)
                    append(shift + periods + start1000);
                else
                    append(periods + abscissa[0]);
            }
        } else {
            abscissa[0] = static_cast<double>(fastrepetitive > 1 ? start * 1000 : start);
            for (int row = 1; row <= last; ++row) {
                const double step = static_cast<double>(trigseq[row][2]);
                for (int64_t i = rowcount(row); i > 0; --i)
                    append(abscissa[k] + step);
            }
            abscissa[k + 1] = 0;
        }
        break;
    default:
        // External triggers: decodedata numbers the points.
        abscissa[0] = 0;
        lastindex = 0;
        return;
    }
    lastindex = static_cast<float>(k);
}

// ---- the read-back ----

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
    if (linktype != 1)
        return;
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
            if (chunk.find('\x1a') != std::string::npos || written >= bound)
                return;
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
                    if (linkerror)
                        return;
                    guard([&] { tmpwrite(chunk); });
                    written += static_cast<double>(chunk.size());
                    break;
                }
                if (linkerror)
                    return;
                // ESC ends the read-back with what arrived.
                if (escaped())
                    return;
                const double left = t0 + silence - plat::monotime();
                if (left < 0) {
                    if (attempts >= retrycount)
                        return;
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
            if (escaped())
                return;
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
    for (;;) {
        if (written >= bound || readstatus1() != 3)
            return;
        linkerror = 0;
        if (linktype == 1) {
            std::string line;
            readqmx("ENQ", line);
            if (linkerror == 0)
                guard([&] { tmpwrite(line + "\r\n"); });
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
            if (linkerror == 0)
                guard([&] { tmpwrite(buffer); });
            written += gpibdataline;
        }
        if (escaped())
            return;
    }
}

// ---- the temporary file ----

static int tmpfd = -1;
static std::string tmpbuffer;  // bytes not yet written out
static int tmperror = 0;       // errno of a failed write, reported at the next call
constexpr size_t tmpflushsize = 1 << 16;

static void tmpflush()
{
    size_t done = 0;
    while (done < tmpbuffer.size() && tmperror == 0) {
        ssize_t w = ::write(tmpfd, tmpbuffer.data() + done, tmpbuffer.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            tmperror = w < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(w);
    }
    tmpbuffer.clear();
}

void tmpcreate()
{
    tmpclose();
    tmperror = 0;
    // Whatever carries the name goes first, so that a symbolic or hard link
    // planted there is never written through; O_EXCL then refuses a name
    // that reappeared meanwhile.
    if (::unlink(tmpfilename.c_str()) != 0 && errno != ENOENT)
        fault(errpermission);
    int fd = ::open(tmpfilename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fault(errno == EACCES || errno == EPERM || errno == EROFS ? errpermission : errbadfilename);
    tmpfd = fd;
}

bool tmpisopen()
{
    return tmpfd >= 0;
}

void tmpwrite(std::string_view bytes)
{
    if (tmpfd < 0)
        return;
    if (tmperror != 0)
        fault(errdeviceio);
    tmpbuffer.append(bytes);
    if (tmpbuffer.size() >= tmpflushsize) {
        tmpflush();
        if (tmperror != 0)
            fault(errdeviceio);
    }
}

void tmpclose()
{
    if (tmpfd < 0)
        return;
    tmpflush();
    const int err = tmperror;
    ::close(tmpfd);
    tmpfd = -1;
    tmperror = 0;
    if (err != 0)
        fault(errdeviceio);
}
