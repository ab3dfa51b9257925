// Fuzzing the terminal's key decoder: any bytes decode without reading past
// the input, every key is one the program knows, and bytes arriving one at a
// time give the same keys as the same bytes at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/termkeys.h"

using plat::termkeys::decodeall;
using plat::termkeys::decodekey;
using plat::termkeys::needmore;

static bool knownkey(int k)
{
    return (k >= 1 && k <= 255) || (k >= 1015 && k <= 1134);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in(reinterpret_cast<const char*>(data), size);

    // Whole input: every step consumes bytes and stays inside the input.
    size_t at = 0;
    std::vector<int> whole;
    while (at < in.size()) {
        const auto d = decodekey(std::string_view(in).substr(at), true);
        if (d.key == needmore || d.used == 0 || d.used > in.size() - at)
            __builtin_trap();
        if (d.key >= 0) {
            if (!knownkey(d.key))
                __builtin_trap();
            whole.push_back(d.key);
        }
        at += d.used;
    }
    if (decodeall(in, true) != whole)
        __builtin_trap();

    // One byte at a time, with the delay ending only at the end.
    std::string pending;
    std::vector<int> piecewise;
    for (char b : in) {
        pending += b;
        size_t rest = 0;
        for (int k : decodeall(pending, false, &rest))
            piecewise.push_back(k);
        if (rest > pending.size())
            __builtin_trap();
        pending.erase(0, rest);
        if (pending.size() > 64)  // an unfinished sequence never grows without end
            __builtin_trap();
    }
    for (int k : decodeall(pending, true))
        piecewise.push_back(k);
    if (piecewise != whole)
        __builtin_trap();
    return 0;
}
