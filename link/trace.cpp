// The link trace. A line is
//   2026-12-24 14:03:07.125 > STB,1
//   2026-12-24 14:03:07.139 < 00000000
// the time stamp, the direction and the bytes, printable ASCII as it is and
// everything else as \r, \n or \xNN, so that a line end or a stray control
// character in a reply shows where it was. The file is opened once, on the
// first exchange, for appending only; a link, a folder, a FIFO or a device is
// refused. Whatever fails (no such folder, a full disk, a file size limit)
// ends the trace, never the program.
#include "link/trace.h"

#include "core/globals.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

int tracefd = -1;         // the open trace file
std::string tracename;    // the file tracefd, or the try that failed, is for
bool tracegiven = false;  // opening failed or a write did: no more tries

bool traceopen()
{
    if (linktrace != tracename) {
        plat::fileclose(tracefd);
        tracefd = -1;
        tracegiven = false;
        tracename = linktrace;
    }
    if (tracefd >= 0)
        return true;
    if (tracegiven)
        return false;
    tracegiven = true;
    int fd = -1;
    if (plat::fileappend(linktrace, fd) != 0)
        return false;
    tracefd = fd;
    tracegiven = false;
    return true;
}

void traceclose()
{
    plat::fileclose(tracefd);
    tracefd = -1;
    tracegiven = true;
}

}  // namespace

void tracelink(char direction, const std::string& bytes)
{
    if (linktrace.empty())
        return;
    // A hook inside the link operations: the fatal error report must still
    // name the operation that was running, so the caller's name comes back.
    const std::string caller = procname;
    procname = "tracelink";
    if (traceopen()) {
        static const char hex[] = "0123456789ABCDEF";
        std::string line = plat::stamptext() + ' ' + direction + ' ';
        for (unsigned char c : bytes) {
            if (c == '\r') {
                line += "\\r";
            } else if (c == '\n') {
                line += "\\n";
            } else if (c == '\\') {
                line += "\\\\";
            } else if (c >= 0x20 && c < 0x7f) {
                line += static_cast<char>(c);
            } else {
                line += "\\x";
                line += hex[c >> 4];
                line += hex[c & 15];
            }
        }
        line += '\n';
        // One write per line: O_APPEND keeps lines whole even when two
        // programs trace to the same file.
        if (plat::filewriteonce(tracefd, line) != 0)
            traceclose();
    }
    procname = caller;
}
