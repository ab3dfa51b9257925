// The flood fill of grpaint: a scan-line fill over the pixels reachable in
// the four straight directions without crossing the border colour, looking
// at eight pixels at a time where they are all alike.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/graphics_impl.h"

namespace plat {

using namespace detail;

void grpaint(double x, double y, int fill, int border)
{
    if (!graphicson())
        return;
    auto& g = graph();
    const long sx = iround(physxd(x)), sy = iround(physyd(y));
    g.lastx = physxd(x);
    g.lasty = physyd(y);
    if (!inview(sx, sy))
        return;
    const uint8_t b = static_cast<uint8_t>(border & 15), f = static_cast<uint8_t>(fill & 15);
    uint8_t* fb = g.fb.data();
    const long w = g.w;
    if (fb[sy * w + sx] == b)
        return;
    // Scan-line fill. A pixel filled carries bit 7 until the end, so that the
    // fill never crosses its own pixels when the fill colour differs from the
    // border colour; a pixel is open when it is neither border nor filled.
    // Eight pixels are looked at a time where they are all alike.
    // Filling in the border colour needs no mark: a filled pixel is then a
    // border pixel, which the fill never crosses.
    constexpr uint8_t done = 0x80;
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    const bool marked = f != b;
    const uint8_t mark = marked ? static_cast<uint8_t>(f | done) : f;
    const uint64_t bb = ones * b;
    auto word = [](const uint8_t* p) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    };
    auto allopen = [&](uint64_t v) {
        const uint64_t z = v ^ bb;  // a byte of the border colour becomes 0
        return (v & highs) == 0 && ((z - ones) & ~z & highs) == 0;
    };
    auto open = [&](uint8_t v) { return v != b && v < done; };
    // Unmarked, a pixel is open when it is not of the border colour: the
    // next border pixel is found by memchr, and border pixels are passed
    // eight at a time.
    auto nextborder = [&](const uint8_t* row, long from, long to) {
        const void* at = std::memchr(row + from, b, static_cast<size_t>(to - from + 1));
        return at ? static_cast<const uint8_t*>(at) - row : to + 1;
    };
    auto nextopen = [&](const uint8_t* row, long from, long to) {
        while (from + 7 <= to && word(row + from) == bb)
            from += 8;
        while (from <= to && row[from] == b)
            ++from;
        return from;
    };
    // A seed remembers the run it was found from, on row from: that run is
    // filled whole already, so the seed's own run looks again only at the
    // parts of row from beyond it.
    struct seed {
        long x, y, from, fl, fr;
    };
    std::vector<seed> stack{{sx, sy, -1, 1, 0}};
    long top = sy, bottom = sy, left = sx, right = sx;
    // One seed at the start of every open run of row ny within [from, to],
    // found from run [l, r] of row fromy.
    auto scan = [&](long ny, long from, long to, long fromy, long l, long r) {
        const uint8_t* next = fb + ny * w;
        if (!marked) {
            for (long i = nextopen(next, from, to); i <= to; i = nextopen(next, nextborder(next, i, to), to))
                stack.push_back(seed{i, ny, fromy, l, r});
            return;
        }
        long i = from;
        bool inrun = false;
        while (i <= to) {
            if (i + 7 <= to) {
                const uint64_t v = word(next + i);
                if ((v & highs) == highs) {  // filled already
                    i += 8;
                    inrun = false;
                    continue;
                }
                if (inrun && allopen(v)) {
                    i += 8;
                    continue;
                }
            }
            const bool o = open(next[i]);
            if (o && !inrun)
                stack.push_back(seed{i, ny, fromy, l, r});
            inrun = o;
            ++i;
        }
    };
    while (!stack.empty()) {
        const seed s = stack.back();
        stack.pop_back();
        uint8_t* row = fb + s.y * w;
        if (!open(row[s.x]))
            continue;
        long l = s.x, r = s.x;
        if (!marked)
            r = nextborder(row, s.x, g.vx2) - 1;
        while (l - 8 >= g.vx1 && allopen(word(row + l - 8)))
            l -= 8;
        while (l > g.vx1 && open(row[l - 1]))
            --l;
        while (r + 8 <= g.vx2 && allopen(word(row + r + 1)))
            r += 8;
        while (r < g.vx2 && open(row[r + 1]))
            ++r;
        std::memset(row + l, mark, static_cast<size_t>(r - l + 1));
        left = std::min(left, l);
        right = std::max(right, r);
        top = std::min(top, s.y);
        bottom = std::max(bottom, s.y);
        for (long ny = s.y - 1; ny <= s.y + 1; ny += 2) {
            if (ny < g.vy1 || ny > g.vy2)
                continue;
            if (ny != s.from) {
                scan(ny, l, r, s.y, l, r);
            } else {
                scan(ny, l, std::min(r, s.fl - 1), s.y, l, r);
                scan(ny, std::max(l, s.fr + 1), r, s.y, l, r);
            }
        }
    }
    for (long py = top; py <= bottom && marked; ++py) {
        uint8_t* row = fb + py * w;
        long px = left;
        for (; px + 8 <= right + 1; px += 8) {
            const uint64_t v = word(row + px) & (ones * 15);
            std::memcpy(row + px, &v, 8);
        }
        for (; px <= right; ++px)
            row[px] &= 15;
    }
    grmark(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom));
}

}  // namespace plat
