// Injected failures of the headless platform: the tests make the Nth file,
// memory or clock call of a kind fail with a chosen errno, to walk every
// failure path of an operation. Off, each call pays one test of a flag.
#pragma once

namespace plat {

enum callkind {
    callopen,    // opening or creating a file, a folder for its unnamed file
    callread,    // reading
    callwrite,   // writing
    callfsync,   // putting a file or a folder on disk
    callrename,  // renaming or linking a name
    callunlink,  // removing a name
    calllist,    // listing a folder
    callstat,    // looking at what carries a name, checking a permission
    callclock,   // the wall clock
    callmemory,  // the memory the system has
    callkinds
};

// As the errno of failcall: the write takes only half its bytes (at least
// one) and says so, as a write near a full disk does.
constexpr int shortwrite = -1;

// Tests only: the nth call of kind from now (1: the next one) fails with
// err, once. failreset disarms every failure and counts the calls of each
// kind from 0; callcount is how many were made since.
void failcall(callkind kind, int n, int err);
void failreset();
int callcount(callkind kind);

namespace detail {
extern bool injecting;  // a test has armed or counted calls
int injected(callkind kind);
// Each real call of a kind passes here first: 0 to go on, else the errno
// (or shortwrite) to fail with.
inline int gate(callkind kind)
{
    return injecting ? injected(kind) : 0;
}
}  // namespace detail

}  // namespace plat
