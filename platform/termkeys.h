// Decoding the bytes a terminal sends for key presses into the program's key
// codes. Pure: bytes in, key codes out; the terminal front end feeds it and
// decides, after the short ESC delay, that no more bytes of a sequence come.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace plat::termkeys {

constexpr int needmore = -2;  // the bytes begin a sequence that is not complete yet
constexpr int dropped = -1;   // bytes that mean no key (unknown sequence, malformed UTF-8)

struct decoded {
    int key;      // a key code, needmore or dropped
    size_t used;  // bytes taken from the front of the input (0 with needmore)
};

// Decodes the first key of `in` (which must not be empty). With `final` true
// no further bytes are coming for now: a lone or unfinished ESC gives 27.
decoded decodekey(std::string_view in, bool final);

// Every key of `in`, in order; with `final` false decoding stops before an
// unfinished sequence at the end, whose first byte is then at `*rest`.
std::vector<int> decodeall(std::string_view in, bool final, size_t* rest = nullptr);

}  // namespace plat::termkeys
