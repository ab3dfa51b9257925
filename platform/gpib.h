// The IEEE-488 bus through a GPIB library loaded at run time (by default the
// system's libgpib.so.0). Every call's status word is checked here; callers
// get 0 or an error number.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Chooses the library (a soname or an absolute path) before the first find.
void gpiblibrary(const std::string& name);

// Finds a device by name; the descriptor, or -1 when the library is missing
// or the device is not found (gpibreason() tells which).
int gpibfind(const std::string& name);
const std::string& gpibreason();

// Gives a descriptor of the library now loaded back (ibonl(ud, 0)), so that
// finding the device again does not use up the library's descriptors.
void gpibrelease(int ud);

int gpibpad(int ud, int address);  // primary address
int gpibeos(int ud, int eosmode);  // end-of-string mode, e.g. 0x1C0A
int gpibeot(int ud, int on);       // end-or-identify with the last byte

// Writes the bytes in one transfer. Returns 0 or an error number.
int gpibwrite(int ud, std::string_view bytes);

// Reads at most buf.size() bytes into buf (from its start; bytes past what was
// received keep their value). count := bytes received. Returns 0 or an error
// number (a time-out with nothing received is an error).
int gpibread(int ud, std::string& buf, int& count);

}  // namespace plat
