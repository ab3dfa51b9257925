// The terminal's colour depth from the environment and terminfo, the nearest
// 256-colour entries, and the palette sequences (see termcolour.h).
#include "platform/termcolour.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "platform/terminfo.h"

namespace plat::detail {

const uint32_t pcrgb[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

namespace {

constexpr int ansiorder[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour to ANSI and back

// Levels of the 6 x 6 x 6 colour cube, entries 16..231.
constexpr int cubelevel[6] = {0, 95, 135, 175, 215, 255};

long distance(uint32_t a, uint32_t b)
{
    long d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const long x = static_cast<long>((a >> shift) & 0xFF) - static_cast<long>((b >> shift) & 0xFF);
        d += x * x;
    }
    return d;
}

}  // namespace

int ansiofpc(int pc)
{
    return (pc & 8) | ansiorder[pc & 7];
}

uint32_t rgbof256(int entry)
{
    if (entry >= 232) {
        const uint32_t v = static_cast<uint32_t>(8 + 10 * (entry - 232));
        return v << 16 | v << 8 | v;
    }
    const int n = entry - 16;
    return static_cast<uint32_t>(cubelevel[n / 36] << 16 | cubelevel[n / 6 % 6] << 8 | cubelevel[n % 6]);
}

// The cube's distance is a sum over independent channels, so its nearest
// entry is the nearest level of each channel; the lowest level on a tie and
// the cube before the grey ramp on a tie keep the lowest entry of all those
// at the least distance, as a search of all 240 entries would.
int nearest256rgb(uint32_t rgb)
{
    int cube = 16;
    long cubed = 0;
    for (int shift = 16, weight = 36; shift >= 0; shift -= 8, weight /= 6) {
        const long c = (rgb >> shift) & 0xFF;
        int level = 0;
        long best = c * c;
        for (int i = 1; i < 6; ++i) {
            const long d = (c - cubelevel[i]) * (c - cubelevel[i]);
            if (d < best) {
                best = d;
                level = i;
            }
        }
        cube += level * weight;
        cubed += best;
    }
    // The distance to a grey v is a parabola in v, least at the mean of the
    // channels: the nearest of the 24 greys (8 + 10 k) is one of the two
    // around it, the lower on a tie.
    const long sum = static_cast<long>((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF));
    const long below = std::min(23L, sum >= 24 ? (sum - 24) / 30 : -1L);
    int grey = -1;
    long greyd = 0;
    for (long k = below; k <= below + 1; ++k) {
        if (k < 0 || k > 23)
            continue;
        const long d = distance(rgbof256(232 + static_cast<int>(k)), rgb);
        if (grey < 0 || d < greyd) {
            greyd = d;
            grey = 232 + static_cast<int>(k);
        }
    }
    return greyd < cubed ? grey : cube;
}

int nearestansi(uint32_t rgb)
{
    int best = 0;
    for (int pc = 1; pc < 16; ++pc)
        if (distance(pcrgb[pc], rgb) < distance(pcrgb[best], rgb))
            best = pc;
    return ansiofpc(best);
}

long sgrcolour(uint32_t rgb, colourdepth depth)
{
    if (depth == depth24)
        return rgb & 0xFFFFFF;
    return depth == depth256 ? nearest256rgb(rgb) : nearestansi(rgb);
}

void sgrparams(long value, colourdepth depth, bool back, std::string& out)
{
    if (depth == depth24) {
        out += back ? "48;2;" : "38;2;";
        out += std::to_string(value >> 16 & 0xFF);
        out += ';';
        out += std::to_string(value >> 8 & 0xFF);
        out += ';';
        out += std::to_string(value & 0xFF);
    } else if (depth == depth256) {
        out += back ? "48;5;" : "38;5;";
        out += std::to_string(value);
    } else {
        out += std::to_string((value >= 8 ? (back ? 100 : 90) : (back ? 40 : 30)) + (value & 7));
    }
}

int nearest256(int pc)
{
    static int table[16] = {};
    if (table[15] == 0)
        for (int c = 0; c < 16; ++c)
            table[c] = nearest256rgb(pcrgb[c]);
    return table[pc & 15];
}

colourdepth terminaldepth()
{
    const char* ct = std::getenv("COLORTERM");
    if (ct && (strcasecmp(ct, "truecolor") == 0 || strcasecmp(ct, "24bit") == 0))
        return depth24;
    // RGB may be a flag, a number or a string (ncurses' user capabilities);
    // Tc is the older flag some terminals' entries carry.
    const char* term = std::getenv("TERM");
    terminfocaps caps;
    if (terminfoentry(term, caps)) {
        if (caps.rgbflag || caps.rgbnumber > 0 || caps.rgbstring || caps.tc)
            return depth24;
        if (caps.colours >= 256)
            return depth256;
    }
    if (term && std::strstr(term, "256color"))
        return depth256;
    return depth16;
}

bool setspalette()
{
    const char* term = std::getenv("TERM");
    return !(term && (std::strcmp(term, "linux") == 0 || std::strncmp(term, "linux-", 6) == 0));
}

std::string paletteset()
{
    std::string s = "\x1b]4";
    for (int pc = 0; pc < 16; ++pc) {
        char entry[32];
        const uint32_t v = pcrgb[pc];
        std::snprintf(entry, sizeof entry, ";%d;rgb:%02x/%02x/%02x", ansiofpc(pc), (v >> 16) & 0xFF,
                      (v >> 8) & 0xFF, v & 0xFF);
        s += entry;
    }
    s += "\x1b\\";
    return s;
}

}  // namespace plat::detail
