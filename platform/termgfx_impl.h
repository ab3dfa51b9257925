// Inside the terminal pictures: the small writers and limits that the probe
// (termprobe.cpp), the three encoders (termsymbols.cpp, termsixel.cpp,
// termkitty.cpp) and the choice between them (termgfx.cpp) share.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/graphics_impl.h"

namespace plat::detail {

inline void decimal(std::string& out, long n)
{
    out += std::to_string(n);
}

// CUP to a 0-based row and column.
inline void cursorto(std::string& out, int row, int col)
{
    out += "\x1b[";
    decimal(out, row + 1);
    out += ';';
    decimal(out, col + 1);
    out += 'H';
}

// The 16 colours of the palette now, 0xRRGGBB.
inline std::array<uint32_t, 16> palettergb()
{
    std::array<uint32_t, 16> pal;
    for (int i = 0; i < 16; ++i) {
        uint8_t r, g, b;
        grrgb(i, r, g, b);
        pal[i] = static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
    }
    return pal;
}

// A cell of more than 64 x 128 pixels is no terminal's (80 columns of 64
// pixels fill an 8K screen): such an answer comes from a broken terminal or
// a hostile line, and a sixel picture scaled by it would not fit in memory.
constexpr int maxcellw = 64, maxcellh = 128;
// A sixel picture is at most 4 x 640 x 480 (2560 x 1920): a bigger one shows
// nothing more and costs the square of its scale in memory and bytes.
constexpr int maxscale = 4;

}  // namespace plat::detail
