// The graphics screen as sixel images: the picture scaled to the terminal's
// cells, and the rectangles that changed sent as images of their own.
#include <algorithm>
#include <vector>

#include "platform/graphics_impl.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

// The picture covers a 4:3 area of the terminal's cells above its last row
// (a sixel touching the last row would scroll the screen), at a whole
// multiple of 640 x 480 when there is room for one, up to maxscale.
void termgfx::rendersixel(std::string& out, bool full)
{
    const auto& g = graph();
    const int cw = cellw > 0 ? cellw : 8, ch = cellh > 0 ? cellh : 16;
    const int aw = cols * cw, ah = std::max(1, rows - 1) * ch;
    double s = std::min(aw / 640.0, ah / 480.0);
    if (s >= 1)
        s = std::min(static_cast<int>(s), maxscale);
    picw = std::max(1, static_cast<int>(640 * s));
    pich = std::max(1, static_cast<int>(480 * s));
    if (full) {
        sixelrect(0, 0, picw, pich, out);
        return;
    }
    // Each changed rectangle, in the picture's pixels, widened to whole cells
    // (a sixel image starts at the cursor's cell).
    std::vector<grrect> parts;
    for (const grrect& r : g.changed) {
        int x0 = r.x0 * picw / g.w, x1 = ((r.x1 + 1) * picw + g.w - 1) / g.w;
        int y0 = r.y0 * pich / g.h, y1 = ((r.y1 + 1) * pich + g.h - 1) / g.h;
        x0 = x0 / cw * cw;
        y0 = y0 / ch * ch;
        x1 = std::min(picw, (x1 + cw - 1) / cw * cw);
        y1 = std::min(pich, (y1 + ch - 1) / ch * ch);
        parts.push_back(grrect{x0, y0, x1 - 1, y1 - 1});
    }
    // Overlapping parts are sent once, as their union.
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j) {
            grrect& a = parts[i];
            const grrect& b = parts[j];
            if (a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1) {
                a = grrect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
                parts.erase(parts.begin() + static_cast<long>(j));
                j = i;
            }
        }
    for (const grrect& r : parts)
        sixelrect(r.x0, r.y0, r.x1 + 1, r.y1 + 1, out);
}

// One sixel image of the picture's pixels [x0, x1) x [y0, y1), placed at its
// cell: every colour painted, the pixels of no colour's bits left alone (P2 1),
// six pixel rows a band, runs of one byte as "!n".
void termgfx::sixelrect(int x0, int y0, int x1, int y1, std::string& out)
{
    const auto& g = graph();
    const int cw = cellw > 0 ? cellw : 8, ch = cellh > 0 ? cellh : 16;
    const int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0)
        return;
    // The screen pixels under each picture column and row: [s0, s1). Where
    // the picture is smaller than the screen, a picture pixel covering
    // several screen pixels takes the rarest colour among them, so that
    // one-pixel lines (axes, marker lines, the curve) never drop out.
    std::vector<int> sx0(static_cast<size_t>(w)), sx1(static_cast<size_t>(w));
    std::vector<int> sy0(static_cast<size_t>(h)), sy1(static_cast<size_t>(h));
    for (int x = 0; x < w; ++x) {
        sx0[x] = std::min(g.w - 1, (x0 + x) * g.w / picw);
        sx1[x] = std::min(g.w, std::max(sx0[x] + 1, (x0 + x + 1) * g.w / picw));
    }
    for (int y = 0; y < h; ++y) {
        sy0[y] = std::min(g.h - 1, (y0 + y) * g.h / pich);
        sy1[y] = std::min(g.h, std::max(sy0[y] + 1, (y0 + y + 1) * g.h / pich));
    }
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* first = &g.fb[static_cast<size_t>(sy0[y]) * g.w + sx0[x]];
            uint8_t c = *first & 15;
            if (sx1[x] - sx0[x] > 1 || sy1[y] - sy0[y] > 1) {
                int count[16] = {};
                for (int yy = sy0[y]; yy < sy1[y]; ++yy)
                    for (int xx = sx0[x]; xx < sx1[x]; ++xx)
                        ++count[g.fb[static_cast<size_t>(yy) * g.w + xx] & 15];
                for (int i = 0; i < 16; ++i)
                    if (count[i] > 0 && count[i] < count[c])
                        c = static_cast<uint8_t>(i);
            }
            pic[static_cast<size_t>(y) * w + x] = c;
        }
    cursorto(out, y0 / ch, x0 / cw);
    out += "\x1bP0;1;0q\"1;1;";
    decimal(out, w);
    out += ';';
    decimal(out, h);
    bool used[16] = {};
    for (uint8_t c : pic)
        used[c] = true;
    for (int i = 0; i < 16; ++i)
        if (used[i]) {
            uint8_t r, gr, b;
            grrgb(i, r, gr, b);
            out += '#';
            decimal(out, i);
            out += ";2;";
            decimal(out, (r * 100 + 127) / 255);
            out += ';';
            decimal(out, (gr * 100 + 127) / 255);
            out += ';';
            decimal(out, (b * 100 + 127) / 255);
        }
    std::vector<uint8_t> bits(static_cast<size_t>(w) * 16);
    for (int band = 0; band < h; band += 6) {
        std::fill(bits.begin(), bits.end(), 0);
        bool present[16] = {};
        for (int k = 0; k < 6 && band + k < h; ++k) {
            const uint8_t* row = &pic[static_cast<size_t>(band + k) * w];
            for (int x = 0; x < w; ++x) {
                const int c = row[x];
                bits[static_cast<size_t>(c) * w + x] |= static_cast<uint8_t>(1 << k);
                present[c] = true;
            }
        }
        bool first = true;
        for (int c = 0; c < 16; ++c) {
            if (!present[c])
                continue;
            if (!first)
                out += '$';
            first = false;
            out += '#';
            decimal(out, c);
            const uint8_t* b = &bits[static_cast<size_t>(c) * w];
            int end = w;
            while (end > 0 && b[end - 1] == 0)
                --end;  // trailing empty columns need not be sent
            for (int x = 0; x < end;) {
                int run = 1;
                while (x + run < end && b[x + run] == b[x])
                    ++run;
                const char byte = static_cast<char>(0x3F + b[x]);
                if (run > 3) {
                    out += '!';
                    decimal(out, run);
                    out += byte;
                } else {
                    out.append(static_cast<size_t>(run), byte);
                }
                x += run;
            }
        }
        if (band + 6 < h)
            out += '-';
    }
    out += "\x1b\\";
}

}  // namespace plat::detail
