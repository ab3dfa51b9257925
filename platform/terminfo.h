// The little the program reads of the terminal's compiled terminfo entry,
// the number of colours and whether it takes 24-bit colour, read from the
// file itself (the format of term(5)) rather than through the terminfo
// library, whose loading cost more than the rest of the colour set-up.
#pragma once
#include <cstddef>

namespace plat::detail {

struct terminfocaps {
    int colours = -1;        // max_colors; -1 when absent or cancelled
    bool rgbflag = false;    // the extended capability RGB as a boolean, true
    int rgbnumber = -1;      // RGB as a number (bits a colour), -1 when not one above 0
    bool rgbstring = false;  // RGB as a string
    bool tc = false;         // the older extended boolean Tc, true
};

// The capabilities of the compiled entry in data[0..size), either format
// (16-bit numbers, magic 0432, or 32-bit, 01036). False when it is no
// entry: a bad magic, a count or section running past the end, an extended
// section whose header is whole but whose tables are not. Everything is
// read inside data[0..size).
bool terminfoparse(const unsigned char* data, size_t size, terminfocaps& caps);

// The entry `name` in the terminfo folder `dir` (dir/x/xterm for xterm):
// false when there is no plain file there, it is no entry, or the name is
// empty, holds a '/' or begins with '.'. At most maxterminfo bytes of the
// file are read.
constexpr size_t maxterminfo = 32768;
bool terminfoin(const char* dir, const char* name, terminfocaps& caps);

// The entry `name` (TERM) where the terminfo library looks for it, the
// first that reads as an entry: $TERMINFO, $HOME/.terminfo, each folder of
// $TERMINFO_DIRS (an empty one standing for /etc/terminfo), then
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo.
bool terminfoentry(const char* name, terminfocaps& caps);

}  // namespace plat::detail
