// The IEEE-488 bus through a GPIB library opened with dlopen at the first
// find: the calls are looked up by their usual names and each one's status
// word (the call's result, ibsta) is tested for its error bit.
#include "platform/gpib.h"

#include <dlfcn.h>

#include <cstring>

namespace plat {

namespace {

constexpr int sta_err = 0x8000;   // ibsta: the call failed
constexpr int sta_timo = 0x4000;  // ibsta: the time-out expired

constexpr int e_timeout = 24;      // the program's "device time-out"
constexpr int e_io = 57;           // the program's "device I/O error"
constexpr int e_unavailable = 68;  // the program's "device unavailable"

using findfn = int (*)(const char*);
using setfn = int (*)(int, int);  // ibpad, ibeos, ibeot, ibonl
using wrtfn = int (*)(int, const void*, long);
using rdfn = int (*)(int, void*, long);
using intfn = int (*)();
using longfn = long (*)();

struct library {
    void* handle = nullptr;
    std::string name;  // what was opened
    findfn find = nullptr;
    setfn pad = nullptr, eos = nullptr, eot = nullptr, onl = nullptr;
    wrtfn wrt = nullptr;
    rdfn rd = nullptr;
    // The count and error of the last call: per-thread functions where the
    // library has them, else its global variables.
    longfn cntl = nullptr;
    intfn cnt = nullptr, err = nullptr;
    volatile long* cntlvar = nullptr;
    volatile int* cntvar = nullptr;
    volatile int* errvar = nullptr;
};

library lib;
std::string wanted = "libgpib.so.0";
std::string reason;

void unload()
{
    if (lib.handle)
        dlclose(lib.handle);
    lib = library{};
}

// Opens the chosen library unless it is open already; false with a reason.
bool load()
{
    if (lib.handle && lib.name == wanted)
        return true;
    unload();
    dlerror();
    void* h = dlopen(wanted.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* why = dlerror();
        reason = "GPIB library " + wanted + " not loaded: " + (why ? why : "unknown reason");
        return false;
    }
    library l;
    l.handle = h;
    l.name = wanted;
    l.find = reinterpret_cast<findfn>(dlsym(h, "ibfind"));
    l.pad = reinterpret_cast<setfn>(dlsym(h, "ibpad"));
    l.eos = reinterpret_cast<setfn>(dlsym(h, "ibeos"));
    l.eot = reinterpret_cast<setfn>(dlsym(h, "ibeot"));
    l.onl = reinterpret_cast<setfn>(dlsym(h, "ibonl"));
    l.wrt = reinterpret_cast<wrtfn>(dlsym(h, "ibwrt"));
    l.rd = reinterpret_cast<rdfn>(dlsym(h, "ibrd"));
    l.cntl = reinterpret_cast<longfn>(dlsym(h, "ThreadIbcntl"));
    l.cnt = reinterpret_cast<intfn>(dlsym(h, "ThreadIbcnt"));
    l.err = reinterpret_cast<intfn>(dlsym(h, "ThreadIberr"));
    l.cntlvar = static_cast<volatile long*>(dlsym(h, "ibcntl"));
    l.cntvar = static_cast<volatile int*>(dlsym(h, "ibcnt"));
    l.errvar = static_cast<volatile int*>(dlsym(h, "iberr"));
    const bool counts = l.cntl || l.cnt || l.cntlvar || l.cntvar;
    if (!l.find || !l.pad || !l.eos || !l.eot || !l.wrt || !l.rd || !counts) {
        dlclose(h);
        reason =
            "GPIB library " + wanted + " lacks the calls ibfind, ibpad, ibeos, ibeot, ibwrt, ibrd or ibcnt";
        return false;
    }
    lib = l;
    return true;
}

long lastcount()
{
    if (lib.cntl)
        return lib.cntl();
    if (lib.cntlvar)
        return *lib.cntlvar;
    if (lib.cnt)
        return lib.cnt();
    if (lib.cntvar)
        return *lib.cntvar;
    return 0;
}

int lasterror()
{
    if (lib.err)
        return lib.err();
    if (lib.errvar)
        return *lib.errvar;
    return -1;
}

// The result of a call: 0, or the program's error number with a reason.
int checked(int sta, const char* call)
{
    if (!(sta & sta_err))
        return 0;
    reason = std::string(call) + " failed (ibsta " + std::to_string(sta) + ", iberr " +
             std::to_string(lasterror()) + ")";
    return (sta & sta_timo) ? e_timeout : e_io;
}

}  // namespace

void gpiblibrary(const std::string& name)
{
    wanted = name.empty() ? std::string("libgpib.so.0") : name;
}

int gpibfind(const std::string& name)
{
    reason.clear();
    if (!load())
        return -1;
    const int ud = lib.find(name.c_str());
    if (ud < 0) {
        reason = "GPIB device " + name + " not found (iberr " + std::to_string(lasterror()) + ")";
        return -1;
    }
    return ud;
}

const std::string& gpibreason()
{
    return reason;
}

void gpibrelease(int ud)
{
    if (lib.handle && lib.onl && ud >= 0)
        lib.onl(ud, 0);
}

int gpibpad(int ud, int address)
{
    if (!lib.handle)
        return e_unavailable;
    return checked(lib.pad(ud, address), "ibpad");
}

int gpibeos(int ud, int eosmode)
{
    if (!lib.handle)
        return e_unavailable;
    return checked(lib.eos(ud, eosmode), "ibeos");
}

int gpibeot(int ud, int on)
{
    if (!lib.handle)
        return e_unavailable;
    return checked(lib.eot(ud, on), "ibeot");
}

int gpibwrite(int ud, std::string_view bytes)
{
    if (!lib.handle) {
        reason = "no GPIB library is loaded";
        return e_unavailable;
    }
    const int e = checked(lib.wrt(ud, bytes.data(), static_cast<long>(bytes.size())), "ibwrt");
    if (e == 0 && lastcount() != static_cast<long>(bytes.size())) {
        reason =
            "ibwrt sent " + std::to_string(lastcount()) + " of " + std::to_string(bytes.size()) + " bytes";
        return e_io;
    }
    return e;
}

int gpibread(int ud, std::string& buf, int& count)
{
    count = 0;
    if (!lib.handle) {
        reason = "no GPIB library is loaded";
        return e_unavailable;
    }
    if (buf.empty())
        return 0;
    // Into a scratch buffer first: the library writes only what it received,
    // and buf keeps its value past that.
    std::string scratch(buf.size(), '\0');
    const int sta = lib.rd(ud, scratch.data(), static_cast<long>(scratch.size()));
    long n = lastcount();
    if (n < 0)
        n = 0;
    if (n > static_cast<long>(buf.size()))
        n = static_cast<long>(buf.size());
    std::memcpy(buf.data(), scratch.data(), static_cast<size_t>(n));
    count = static_cast<int>(n);
    return checked(sta, "ibrd");
}

}  // namespace plat
