// The instrument link: the serial line or the IEEE-488 device is opened
// here, commands go out through writeqmx and replies come back through
// readqmx, with the serial line's 2-second silence time-out and its retries.
#include "link/transport.h"

#include <algorithm>
#include <cmath>

#include "core/errtrap.h"
#include "core/globals.h"
#include "link/status.h"
#include "link/trace.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/gpib.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "ui/toolkit.h"

namespace {

constexpr int gpibbuffer = 60;         // characters of one IEEE-488 read
constexpr double silence = 2.0;        // seconds without a character before a serial send is repeated
constexpr int gpibeosmode = 0x1C0A;    // end on line feed, EOI with it on writes, 8-bit compare
constexpr size_t gpibnamemax = 7;      // characters of the device name the find is given
constexpr double presentafter = 0.05;  // seconds of waiting for a reply before the screen is presented
constexpr size_t replycap = 256;  // characters of a serial reply at most: the longest, a version line, has 40

// The last command answered with a whole line at its first send, that
// line's length with its line end, and how long it took to come in full
// after the send. A command sent again, as the status word is while a
// dialog waits, is answered alike: its line is first looked at after that
// time instead of at each character that crosses, but no later than the
// reply's own line time at the port's rate, so that one slow answer does
// not delay the next. A reply that was whole at the first look took no
// longer than that look's wait; one followed character by character took
// the time its line end came at.
std::string lastcommand;
size_t lastlength = 0;
double lastwait = 0;  // seconds

// Characters p..p+n-1 (p counted from 1) of s; shorter or empty past its end.
std::string mid(const std::string& s, size_t p, size_t n)
{
    if (p < 1 || p > s.size())
        return "";
    return s.substr(p - 1, n);
}

// Raises the platform's error number as a fault.
void check(int e)
{
    if (e != 0)
        fault(e);
}

// One send on the serial line: the command and its carriage return (the
// port adds the line feed).
void sendserial(const std::string& command)
{
    tracelink('>', command);
    check(plat::serwrite(command + "\r"));
}

}  // namespace

std::string comopentext()
{
    std::string p;
    if (parity == 0)
        p = ",N,";
    else if (parity == 1)
        p = ",E,";
    else if (parity == 2)
        p = ",O,";
    return "COM" + std::to_string(comport) + ":" + std::to_string(baudrate) + p + std::to_string(databits) +
           "," + std::to_string(stopbits) + ",LF,OP1000";
}

std::string serialsettings()
{
    procname = "serialsettings";
    const std::string device =
        comport >= 1 && comport <= 4 ? comportpath[comport] : "COM" + std::to_string(comport);
    const char letter = parity == 1 ? 'E' : parity == 2 ? 'O' : 'N';
    return device + " " + std::to_string(baudrate) + " " + std::to_string(databits) + letter +
           std::to_string(stopbits);
}

std::string linkreason()
{
    if (linktype == 1)
        return plat::serreason();
    if (linktype == 2)
        return plat::gpibreason();
    return "";
}

int16_t opencom()
{
    procname = "opencom";
    int16_t result = 1;
    if (linktype == 1) {
        const std::string text = comopentext();
        const std::string device = comport >= 1 && comport <= 4 ? comportpath[comport] : std::string();
        linkerror = 0;
        guard([&] { check(plat::seropen(text, device)); });
        result = linkerror;
    } else if (linktype == 2) {
        guard([&] {
            // A descriptor from an earlier find is given back first.
            if (gpibdevice >= 0)
                plat::gpibrelease(gpibdevice);
            gpibdevice = -1;
            plat::gpiblibrary(gpiblibname);
            const int ud = plat::gpibfind(gpibname.substr(0, gpibnamemax));
            gpibdevice = static_cast<int16_t>(ud < 0 || ud > 32767 ? -1 : ud);
        });
        if (gpibdevice < 0) {
            result = 1;
        } else {
            result = 0;
            guard([&] { check(plat::gpibpad(gpibdevice, gpibaddress)); });
            guard([&] { check(plat::gpibeos(gpibdevice, gpibeosmode)); });
            guard([&] { check(plat::gpibeot(gpibdevice, 1)); });
        }
    } else if (linktype == 3) {
        errormessage("HP-IB board from HP not implemented", 0);
        result = 1;
    }
    return result;
}

void closecom()
{
    procname = "closecom";
    plat::serclose();
}

void writeqmx(const std::string& command)
{
    procname = "writeqmx";
    if (linktype == 1) {
        linkerror = 0;
        guard([&] { sendserial(command); });
    } else if (linktype == 2) {
        linkerror = 0;
        tracelink('>', command);
        guard([&] { check(plat::gpibwrite(gpibdevice, command)); });
    } else if (linktype == 3) {
        linkerror = 0;
    }
}

namespace {

// Searches the reply for its line end, looking only at what arrived since
// the last search (a CR at the end of the last piece may pair with an LF at
// the start of this one).
bool lineended(const std::string& reply, size_t& scanned)
{
    const size_t from = scanned > 0 ? scanned - 1 : 0;
    scanned = reply.size();
    return reply.find("\r\n", from) != std::string::npos;
}

void readserial(const std::string& command, std::string& reply)
{
    int attempts = 0;
    linkerror = 0;
    reply = "";
    bool complete = false;
    bool presented = false;
    size_t scanned = 0;
    // However the characters come (a wrong baud rate, a noisy line, a device
    // that never ends its line), a reply gets no more than replycap
    // characters and no more time than every attempt's silence plus the
    // line time of replycap characters; then it has failed as a silent one does.
    const double sendsallowed = retrycount > 1 ? retrycount : 1;
    const double deadline = plat::monotime() + sendsallowed * (silence + replycap * plat::serchartime());
    const bool again = command == lastcommand && plat::serchartime() > 0;
    double sent = 0;
    int looks = 0;      // waits for the line since the last send
    int firstwait = 0;  // characters' line time of the first of them
    while (!complete && linkerror == 0) {
        ++attempts;
        guard([&] { sendserial(command); });
        sent = plat::monotime();
        looks = 0;
        bool firstlook = true;
        if (linkerror)
            break;
        // Gather what arrives; every arrival starts the silence over.
        bool resend = false;
        double t0 = plat::monotime();
        while (linkerror == 0) {
            if (lineended(reply, scanned)) {
                complete = true;
                break;
            }
            if (reply.size() >= replycap || plat::monotime() > deadline)
                break;
            int waiting = 0;
            guard([&] {
                waiting = plat::sercount();
                if (waiting < 0)
                    fault(errdeviceio);
            });
            if (linkerror)
                break;
            if (waiting > 0) {
                const int room = static_cast<int>(replycap - reply.size());
                guard([&] { check(plat::serread(reply, std::min(waiting, room))); });
                t0 = plat::monotime();
                if (linkerror)
                    continue;
                if (lineended(reply, scanned)) {
                    complete = true;
                    break;
                }
                if (waiting >= room)
                    continue;
                // The buffer was just emptied: wait before counting again.
            }
            const double now = plat::monotime();
            const double left = std::min(t0 + silence, deadline) - now;
            if (left < 0) {
                resend = t0 + silence < now && now <= deadline && attempts < retrycount;
                break;
            }
            // A reply normally starts within milliseconds; the screen is
            // brought up to date only when the instrument keeps us waiting.
            if (!presented && now - sent > presentafter) {
                plat::frontpresent();
                presented = true;
            }
            int ms = static_cast<int>(left * 1000.0) + 1;
            if (!presented)
                ms = std::min(ms, static_cast<int>(presentafter * 1000.0) + 1);
            // No reply can start before the command has left the port and
            // its first character has crossed the line: give the line that
            // time first, or the time the same command's reply took the last
            // time. Past that, each character wakes us, so that its line end
            // is taken the moment it arrives.
            int settle = 0;
            if (firstlook) {
                const int unsent = plat::serunsent();
                settle = unsent + 1;
                if (again) {
                    // A wait of whole characters (a reply whole at its first
                    // look) comes out as that many again, not one more.
                    const int took = static_cast<int>(std::ceil(lastwait / plat::serchartime() - 1e-6));
                    settle = std::max(settle, std::min(took, unsent + static_cast<int>(lastlength) + 2));
                }
                firstwait = settle;
            }
            firstlook = false;
            ++looks;
            plat::serwait(ms, settle);
        }
        if (!complete && !resend)
            break;
    }
    tracelink('<', reply);
    const bool answered = complete && attempts == 1;
    lastcommand = answered ? command : std::string();
    lastlength = reply.size();
    lastwait = !answered ? 0 : looks == 1 ? firstwait * plat::serchartime() : plat::monotime() - sent;
    // Every attempt went by without a whole line on a line that is still
    // there: the instrument does not answer (switched off, cable pulled).
    if (linkerror == 0)
        linksilent = complete ? 0 : 1;
    if (complete && keepcrlf == 0)
        reply = reply.substr(0, reply.find('\r'));
}

void readgpib(const std::string& command, std::string& reply)
{
    linkerror = 0;
    tracelink('>', command);
    guard([&] { check(plat::gpibwrite(gpibdevice, command)); });
    reply.assign(gpibbuffer, ' ');
    guard([&] {
        int count = 0;
        check(plat::gpibread(gpibdevice, reply, count));
    });
    tracelink('<', reply);
    // Without a carriage return in the buffer nothing usable came back.
    guard([&] {
        const size_t cr = reply.find('\r');
        if (cr == std::string::npos)
            fault(errdeviceio);
        reply.resize(cr);
    });
}

}  // namespace

void readqmx(const std::string& command, std::string& reply)
{
    procname = "readqmx";
    if (linktype == 1) {
        readserial(command, reply);
    } else if (linktype == 2) {
        readgpib(command, reply);
    } else if (linktype == 3) {
        linkerror = 1;
    } else {
        return;
    }
    if (linkerror == 1)
        linkstate = 2;
}

void clearbufrs()
{
    procname = "clearbufrs";
    linkerror = 0;
    // What waits now, and what comes in while it is taken, up to a reply's
    // worth: a line that never stops sending cannot keep us here.
    long limit = -1;
    for (;;) {
        int waiting = 0;
        guard([&] {
            waiting = plat::sercount();
            if (waiting < 0)
                fault(errdeviceio);
        });
        if (waiting <= 0 || linkerror != 0)
            break;
        if (limit < 0)
            limit = waiting + static_cast<long>(replycap);
        if (limit <= 0)
            break;
        const int take = static_cast<int>(std::min<long>(waiting, limit));
        limit -= take;
        std::string discarded;
        guard([&] { check(plat::serread(discarded, take)); });
        tracelink('<', discarded);
        linkerror = 0;
    }
}

int16_t testcom()
{
    procname = "testcom";
    const int16_t kept = retrycount;
    retrycount = 2;
    linkerror = 0;
    int16_t result = -1;
    std::string r;
    readqmx("STB,1", r);
    if (r.size() == 8 && linkerror == 0) {
        result = 0;
        linkerror = 0;
        const int16_t s = readstatus2();
        if (s == 5) {
            std::string r4;
            readqmx("STB,4", r4);
            if (linkerror == 0 && !r4.empty()) {
                // Characters 5-6: channel A board, 1-2: channel B board; "00" absent.
                channelboards = 0;
                if (mid(r4, 5, 2) != "00")
                    channelboards = 1;
                if (mid(r4, 1, 2) != "00")
                    channelboards = static_cast<int16_t>(channelboards + 1);
            }
        }
    }
    retrycount = kept;
    return result;
}

int waitlinkorkey(int timeout_ms)
{
    procname = "waitlinkorkey";
    // A line that hung up stays readable for ever; wait for keys only then.
    int fd = plat::serfd();
    if (fd >= 0 && plat::serhungup())
        fd = -1;
    return plat::waitkeyorfd(fd, timeout_ms);
}
