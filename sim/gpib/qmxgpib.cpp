// libqmxgpib.so: the device calls of linux-gpib, carried to qmxsim over a Unix
// socket (one connection per descriptor, frames described in sim/src/links.cpp).
// Every call leaves its status in ibsta/iberr/ibcnt and in the Thread* copies.
#include "qmxgpib.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern "C" {
// Shared by all threads, so another thread's call can overwrite them; the thread-local values
// below keep a thread's own result.
volatile int ibsta = 0, iberr = 0, ibcnt = 0;
volatile long ibcntl = 0;
}

namespace {

thread_local int tsta = 0, terr = 0;
thread_local long tcnt = 0;

// One slot of the descriptor table. A slot can be in use with fd at -1: the settings stay while
// the connection is down, and the next transfer opens it again. The default tmo of 12 is an index
// into timeouts, here 3 s.
struct Device {
    bool used = false;
    int fd = -1;
    int pad = 1, sad = 0, tmo = 12, eot = 1, eos = 0;
    // Indexed directly by option number, so its size must stay one above the highest option taken,
    // 0x21.
    int other[0x22] = {};
};

constexpr int maxdevices = 64;
Device devices[maxdevices];
// Guards the device table. ibwrt, ibrd and ibclr hold it while they wait for the simulator, so a
// slow read on one descriptor holds up transfers on the others.
std::mutex lock;

// Time-out codes 0..17 of ibtmo(), in seconds (0: none).
const double timeouts[] = {0,      10e-6,  30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                           100e-3, 300e-3, 1,     3,      10,     30,   100,  300,   1000};

// Sets the global and the thread-local results together and returns the status word, so a call can
// end with a plain return of ok() or fail().
int status(int sta, int err, long cnt)
{
    tsta = sta;
    terr = err;
    tcnt = cnt;
    ibsta = sta;
    iberr = err;
    ibcnt = static_cast<int>(cnt);
    ibcntl = cnt;
    return sta;
}
// iberr keeps its former value on success; it has a meaning only while the ERR bit is set.
int ok(long cnt = 0)
{
    return status(QMXGPIB_CMPL, iberr, cnt);
}
// cnt carries an errno value when opening a device fails, and the number of bytes already
// delivered when a read times out.
int fail(int err, int extra = 0, long cnt = 0)
{
    return status(QMXGPIB_ERR | extra, err, cnt);
}

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Returns a connected socket, or -1 with errno telling why. An empty environment variable counts
// as unset.
int connectsim()
{
    const char* p = std::getenv("QMXSIM_GPIB_SOCKET");
    std::string path = p && *p ? p : "/tmp/qmxsim-gpib.sock";
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        // close may change errno, and ibfind and ibdev report the value left by the failed
        // connect.
        int e = errno;
        if (fd >= 0)
            close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

// send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a lost connection into
// an error return; without it SIGPIPE could end the program that loaded the library.
bool sendall(int fd, const std::string& s)
{
    size_t done = 0;
    while (done < s.size()) {
        ssize_t w = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes, or one line when n is 0 (the '\n' taken off), by the
// absolute deadline (< 0: none). 1 done, 0 deadline passed, -1 connection lost.
int receive(int fd, std::string& out, size_t n, double deadline)
{
    out.clear();
    for (;;) {
        // Line mode. An empty line also counts as done and gives an empty string.
        if (n == 0 && !out.empty() && out.back() == '\n') {
            out.pop_back();
            return 1;
        }
        if (n > 0 && out.size() == n)
            return 1;
        int wait = -1;
        if (deadline >= 0) {
            double left = deadline - now();
            if (left <= 0)
                return 0;
            // The cast cuts off fractions, so 1 is added: with 0.4 ms left poll waits 1 ms instead
            // of spinning on a wait of 0.
            wait = static_cast<int>(left * 1000) + 1;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            continue;  // the deadline test above ends it
        char c[4096];
        // A line is read byte by byte because the raw data of a DATA frame follow it directly. A
        // larger read would swallow their beginning, and nothing here keeps a remainder for the
        // next call.
        size_t want = n == 0 ? 1 : std::min(sizeof c, n - out.size());
        ssize_t got = recv(fd, c, want, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return -1;
        }
        out.append(c, static_cast<size_t>(got));
    }
}

// Null for a number outside the table and for a slot that has been closed.
Device* device(int ud)
{
    if (ud < 0 || ud >= maxdevices || !devices[ud].used)
        return nullptr;
    return &devices[ud];
}

// Takes the lowest free slot and puts it back to the defaults, so nothing of its former user
// remains. The caller fills in the connection; -1 means that all 64 are taken.
int newdevice()
{
    for (int i = 0; i < maxdevices; ++i)
        if (!devices[i].used) {
            devices[i] = Device{};
            devices[i].used = true;
            return i;
        }
    return -1;
}

// The simulator may have gone and come back (a hang-up): connect on demand.
bool ensure(Device& d)
{
    if (d.fd >= 0)
        return true;
    // A connection the simulator has closed is not noticed here. The next transfer fails on it and
    // drops it, and the call after that connects anew.
    d.fd = connectsim();
    return d.fd >= 0;
}

// Closes the connection but keeps the slot and its settings, so the descriptor stays valid for the
// caller.
void drop(Device& d)
{
    if (d.fd >= 0)
        close(d.fd);
    d.fd = -1;
}

// Turns the time-out code into an absolute time for receive; code 0 gives -1, wait without limit.
// The code indexes the table unchecked, so ibdev and ibconfig must keep it within 0..17.
double deadlinefor(const Device& d)
{
    double t = timeouts[d.tmo];
    return t > 0 ? now() + t : -1;
}

}  // namespace

extern "C" {

// Asks the simulator for the name and keeps the same connection for the device. The slot is taken
// only after a good answer, so a failed lookup uses none up.
int ibfind(const char* name)
{
    std::lock_guard<std::mutex> g(lock);
    int fd = connectsim();
    if (fd < 0) {
        fail(QMXGPIB_EDVR, 0, errno);
        return -1;
    }
    std::string reply;
    if (!sendall(fd, std::string("FIND ") + (name ? name : "") + "\n") ||
        receive(fd, reply, 0, now() + 2) != 1 || reply.rfind("FOUND ", 0) != 0) {
        close(fd);
        fail(QMXGPIB_EDVR, 0, ENOENT);
        return -1;
    }
    int ud = newdevice();
    if (ud < 0) {
        close(fd);
        fail(QMXGPIB_EDVR, 0, EMFILE);
        return -1;
    }
    devices[ud].fd = fd;
    // The address follows the six characters of "FOUND ": "FOUND 5" gives 5.
    devices[ud].pad = std::atoi(reply.c_str() + 6);
    ok();
    return ud;
}

// Needs the simulator to be reachable but does not ask whether an instrument answers at the
// address; that shows at the first transfer.
int ibdev(int board, int pad, int sad, int timo, int send_eoi, int eosmode)
{
    std::lock_guard<std::mutex> g(lock);
    if (board != 0 || pad < 0 || pad > 30 || timo < 0 || timo > 17) {
        fail(QMXGPIB_EARG);
        return -1;
    }
    int fd = connectsim();
    if (fd < 0) {
        fail(QMXGPIB_EDVR, 0, errno);
        return -1;
    }
    int ud = newdevice();
    if (ud < 0) {
        close(fd);
        fail(QMXGPIB_EDVR, 0, EMFILE);
        return -1;
    }
    Device& d = devices[ud];
    d.fd = fd;
    d.pad = pad;
    d.sad = sad;
    d.tmo = timo;
    d.eot = send_eoi;
    d.eos = eosmode;
    ok();
    return ud;
}

// Taking a device offline frees its slot, and a later ibfind or ibdev may hand out the same number
// again. A nonzero value leaves connection and settings as they are.
int ibonl(int ud, int online)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    if (!online) {
        drop(*d);
        d->used = false;
    }
    return ok();
}

// This call and the next three pass on to ibconfig and must not take the lock themselves: it is
// not recursive, and ibconfig takes it.
int ibpad(int ud, int pad)
{
    return ibconfig(ud, 0x1, pad);
}
int ibsad(int ud, int sad)
{
    return ibconfig(ud, 0x2, sad);
}
int ibtmo(int ud, int timo)
{
    return ibconfig(ud, 0x3, timo);
}
int ibeot(int ud, int send_eoi)
{
    return ibconfig(ud, 0x4, send_eoi);
}

int ibeos(int ud, int eosmode)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    // 0x1cff is the character in the low byte plus the REOS, XEOS and BIN bits; any other bit is
    // refused.
    if (eosmode & ~0x1cff)
        return fail(QMXGPIB_EARG);
    d->eos = eosmode;
    return ok();
}

int ibconfig(int ud, int option, int value)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    switch (option) {
    case 0x1:  // primary address
        if (value < 0 || value > 30)
            return fail(QMXGPIB_EARG);
        d->pad = value;
        break;
    case 0x2:  // secondary address: none, or 0x60..0x7e
        if (value != 0 && (value < 0x60 || value > 0x7e))
            return fail(QMXGPIB_EARG);
        d->sad = value;
        break;
    case 0x3:
        if (value < 0 || value > 17)
            return fail(QMXGPIB_EARG);
        d->tmo = value;
        break;
    case 0x4: d->eot = value != 0; break;
    case 0xc:  // end reads on the end-of-string character
        // Four options share the word eos, and each changes its own bits only: 0x40a with REOS
        // switched off becomes 0x00a.
        d->eos = value ? d->eos | QMXGPIB_REOS : d->eos & ~QMXGPIB_REOS;
        break;
    case 0xd:  // END with the end-of-string character on writes
        d->eos = value ? d->eos | QMXGPIB_XEOS : d->eos & ~QMXGPIB_XEOS;
        break;
    case 0xe:  // compare all 8 bits
        d->eos = value ? d->eos | QMXGPIB_BIN : d->eos & ~QMXGPIB_BIN;
        break;
    case 0xf: d->eos = (d->eos & ~0xff) | (value & 0xff); break;
    default:
        // Keeps the index below within the array; the options handled above never reach it.
        if (option < 0x5 || option > 0x21)
            return fail(QMXGPIB_EARG);
        d->other[option] = value;  // accepted; nothing on this bus depends on it
    }
    return ok();
}

// The counterpart of ibconfig: the flag options are read out of eos and come back as 0 or 1.
int ibask(int ud, int option, int* value)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d || !value)
        return fail(d ? QMXGPIB_EARG : QMXGPIB_EDVR);
    switch (option) {
    case 0x1: *value = d->pad; break;
    case 0x2: *value = d->sad; break;
    case 0x3: *value = d->tmo; break;
    case 0x4: *value = d->eot; break;
    case 0xc: *value = (d->eos & QMXGPIB_REOS) != 0; break;
    case 0xd: *value = (d->eos & QMXGPIB_XEOS) != 0; break;
    case 0xe: *value = (d->eos & QMXGPIB_BIN) != 0; break;
    case 0xf: *value = d->eos & 0xff; break;
    default:
        if (option < 0x5 || option > 0x21)
            return fail(QMXGPIB_EARG);
        *value = d->other[option];
    }
    return ok();
}

// Sends a header line with address, count and EOI flag, then the raw bytes, and waits for a
// one-line answer. The count marks the end of the data, so they may contain any byte, '\n'
// included.
int ibwrt(int ud, const void* buf, long count)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    if (count < 0 || (count > 0 && !buf))
        return fail(QMXGPIB_EARG);
    if (!ensure(*d))
        return fail(QMXGPIB_ENOL);
    std::string frame = "WRT " + std::to_string(d->pad) + " " + std::to_string(count) + " " +
                        std::to_string(d->eot ? 1 : 0) + "\n";
    frame.append(static_cast<const char*>(buf), static_cast<size_t>(count));
    std::string reply;
    // The time-out starts once the frame has been sent; it covers the wait for the answer.
    int r = sendall(d->fd, frame) ? receive(d->fd, reply, 0, deadlinefor(*d)) : -1;
    if (r < 0) {
        drop(*d);
        return fail(QMXGPIB_ENOL);
    }
    if (r == 0) {
        // A late "OK" on this connection would be taken for the answer to the next frame, so the
        // connection goes.
        drop(*d);
        return fail(QMXGPIB_EABO, QMXGPIB_TIMO);
    }
    // A refusal is still a complete answer, so the connection stays in step and is kept.
    if (reply != "OK")
        return fail(QMXGPIB_ENOL);
    return ok(count);
}

// Sends address, largest count and end-of-string mode. The answer is a line such as "DATA 12 E"
// followed by 12 raw bytes; the letters after the count tell how the read ended.
int ibrd(int ud, void* buf, long count)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    if (count < 0 || (count > 0 && !buf))
        return fail(QMXGPIB_EARG);
    if (!ensure(*d))
        return fail(QMXGPIB_ENOL);
    std::string frame =
        "RD " + std::to_string(d->pad) + " " + std::to_string(count) + " " + std::to_string(d->eos) + "\n";
    if (!sendall(d->fd, frame)) {
        drop(*d);
        return fail(QMXGPIB_ENOL);
    }
    std::string header, data;
    int r = receive(d->fd, header, 0, deadlinefor(*d));
    if (r == 0) {
        // Time-out: withdraw the read; what arrived meanwhile still counts.
        if (!sendall(d->fd, "CANCEL\n")) {
            drop(*d);
            return fail(QMXGPIB_EABO, QMXGPIB_TIMO);
        }
        std::string line;
        header.clear();
        // A DATA frame may already have been on its way when CANCEL went out. Reading on up to the
        // ACK collects it and leaves nothing behind for the next call to trip over.
        for (;;) {
            if (receive(d->fd, line, 0, now() + 2) != 1) {
                drop(*d);
                return fail(QMXGPIB_EABO, QMXGPIB_TIMO);
            }
            if (line == "ACK")
                break;
            if (line.rfind("DATA ", 0) == 0) {
                header = line;
                long n = std::atol(line.c_str() + 5);
                data.clear();
                if (n > 0 && receive(d->fd, data, static_cast<size_t>(n), now() + 2) != 1) {
                    drop(*d);
                    return fail(QMXGPIB_EABO, QMXGPIB_TIMO);
                }
            }
        }
        // ACK alone: nothing had arrived. The connection is in step again and is kept, unlike
        // after a time-out in ibwrt.
        if (header.empty())
            return fail(QMXGPIB_EABO, QMXGPIB_TIMO);
        r = 1;
    } else if (r == 1 && header.rfind("DATA ", 0) == 0) {
        long n = std::atol(header.c_str() + 5);
        // The header has come, so its data get 2 s of their own, whatever is left of the device's
        // time-out.
        if (n > 0 && receive(d->fd, data, static_cast<size_t>(n), now() + 2) != 1)
            r = -1;
    }
    if (r < 0) {
        drop(*d);
        return fail(QMXGPIB_ENOL);
    }
    if (header.rfind("DATA ", 0) != 0)
        return fail(QMXGPIB_ENOL);
    std::memcpy(buf, data.data(), data.size());
    // The search starts at the last space because the word "DATA" itself contains a T, which would
    // pass for the time-out flag.
    const char* flags = std::strrchr(header.c_str(), ' ');
    long n = static_cast<long>(data.size());
    // A partial read: the bytes are already in the caller's buffer, and ibcnt tells how many.
    if (flags && std::strchr(flags, 'T'))
        return fail(QMXGPIB_EABO, QMXGPIB_TIMO, n);
    return status(QMXGPIB_CMPL | (flags && std::strchr(flags, 'E') ? QMXGPIB_END : 0), iberr, n);
}

// A time-out and a lost connection both end as ENOL here, and both drop the connection.
int ibclr(int ud)
{
    std::lock_guard<std::mutex> g(lock);
    Device* d = device(ud);
    if (!d)
        return fail(QMXGPIB_EDVR);
    if (!ensure(*d))
        return fail(QMXGPIB_ENOL);
    std::string reply;
    if (!sendall(d->fd, "CLR " + std::to_string(d->pad) + "\n") ||
        receive(d->fd, reply, 0, deadlinefor(*d)) != 1) {
        drop(*d);
        return fail(QMXGPIB_ENOL);
    }
    return reply == "OK" ? ok() : fail(QMXGPIB_ENOL);
}

// Nothing is sent to the simulator: the call only checks the descriptor, as do ibtrg and ibwait.
int ibloc(int ud)
{
    return device(ud) ? ok() : fail(QMXGPIB_EDVR);
}

int ibtrg(int ud)
{
    return device(ud) ? ok() : fail(QMXGPIB_EDVR);
}

int ibrsp(int ud, char* spr)
{
    if (!device(ud) || !spr)
        return fail(QMXGPIB_EDVR);
    *spr = 0;  // the instrument never requests service
    return ok();
}

int ibwait(int ud, int mask)
{
    return device(ud) ? ok() : fail(QMXGPIB_EDVR);
}

// The result of the calling thread's own last call, whatever other threads have done since.
int ThreadIbsta(void)
{
    return tsta;
}
int ThreadIberr(void)
{
    return terr;
}
int ThreadIbcnt(void)
{
    return static_cast<int>(tcnt);
}
long ThreadIbcntl(void)
{
    return tcnt;
}

const char* gpib_error_string(int error)
{
    switch (error) {
    case 0: return "EDVR: system error";
    case 1: return "ECIC: not controller-in-charge";
    case 2: return "ENOL: no listeners";
    case 3: return "EADR: not addressed";
    case 4: return "EARG: invalid argument";
    case 5: return "ESAC: not system controller";
    case 6: return "EABO: operation aborted (time-out)";
    case 7: return "ENEB: no such board";
    default: return "unknown error";
    }
}

}  // extern "C"
