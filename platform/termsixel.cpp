// The graphics screen as sixel images: the picture scaled to the terminal's
// cells, sent whole when it is new, and afterwards only the pixels that
// differ from the last frame sent, in images left transparent elsewhere.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/graphics_impl.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

namespace {

constexpr uint8_t kept = 255;  // a pixel of an image that leaves the terminal's as it is

// The colour of the screen pixels [sx0, sx1) x [sy0, sy1) of `screen` (rows
// of `stride` pixels) as one picture pixel: where the picture is smaller
// than the screen, the rarest colour among them (the lowest of the rarest,
// the first pixel's where it is among them), so that one-pixel lines (axes,
// marker lines, the curve) never drop out.
inline uint8_t pixelof(const uint8_t* screen, int stride, int sx0, int sx1, int sy0, int sy1)
{
    const uint8_t first = screen[static_cast<size_t>(sy0) * stride + sx0] & 15;
    if (sx1 - sx0 == 1 && sy1 - sy0 == 1)
        return first;
    int count[16] = {};
    for (int yy = sy0; yy < sy1; ++yy)
        for (int xx = sx0; xx < sx1; ++xx)
            ++count[screen[static_cast<size_t>(yy) * stride + xx] & 15];
    uint8_t c = first;
    for (int i = 0; i < 16; ++i)
        if (count[i] > 0 && count[i] < count[c])
            c = static_cast<uint8_t>(i);
    return c;
}

}  // namespace

// The picture covers a 4:3 area of the terminal's cells above its last row
// (a sixel touching the last row would scroll the screen), at a whole
// multiple of 640 x 480 when there is room for one, up to maxscale.
void termgfx::rendersixel(std::string& out, bool fresh, bool all)
{
    const auto& g = graph();
    const int cw = cellw > 0 ? cellw : 8, ch = cellh > 0 ? cellh : 16;
    const int aw = cols * cw, ah = std::max(1, rows - 1) * ch;
    double s = std::min(aw / 640.0, ah / 480.0);
    if (s >= 1)
        s = std::min(static_cast<int>(s), maxscale);
    picw = std::max(1, static_cast<int>(640 * s));
    pich = std::max(1, static_cast<int>(480 * s));
    if (fresh || colx0.size() != static_cast<size_t>(picw) || rowy0.size() != static_cast<size_t>(pich)) {
        // The screen pixels under each picture column and row: [s0, s1).
        colx0.resize(static_cast<size_t>(picw));
        colx1.resize(static_cast<size_t>(picw));
        rowy0.resize(static_cast<size_t>(pich));
        rowy1.resize(static_cast<size_t>(pich));
        for (int x = 0; x < picw; ++x) {
            colx0[x] = std::min(g.w - 1, x * g.w / picw);
            colx1[x] = std::min(g.w, std::max(colx0[x] + 1, (x + 1) * g.w / picw));
        }
        for (int y = 0; y < pich; ++y) {
            rowy0[y] = std::min(g.h - 1, y * g.h / pich);
            rowy1[y] = std::min(g.h, std::max(rowy0[y] + 1, (y + 1) * g.h / pich));
        }
    }
    if (fresh) {
        std::vector<uint8_t> pic(static_cast<size_t>(picw) * pich);
        for (int y = 0; y < pich; ++y) {
            uint8_t* to = &pic[static_cast<size_t>(y) * picw];
            for (int x = 0; x < picw; ++x)
                to[x] = pixelof(g.fb.data(), g.w, colx0[x], colx1[x], rowy0[y], rowy1[y]);
        }
        sixelimage(0, 0, picw, pich, pic, out);
        shown.clear();
        takeshown({});
        return;
    }
    const std::vector<grrect> boxes = differing(all);
    const std::array<uint32_t, 16> pal = palettergb();
    std::vector<uint8_t> now, pic;
    for (const grrect& b : boxes) {
        // The picture pixels whose screen pixels lie in the box, with one
        // more each side for the rounding; of them, those that change.
        const int px0 = std::max(0, b.x0 * picw / g.w - 1), px1 = std::min(picw, (b.x1 + 1) * picw / g.w + 2);
        const int py0 = std::max(0, b.y0 * pich / g.h - 1), py1 = std::min(pich, (b.y1 + 1) * pich / g.h + 2);
        const int w = px1 - px0;
        now.assign(static_cast<size_t>(w) * (py1 - py0), kept);
        int cx0 = px1, cy0 = py1, cx1 = -1, cy1 = -1;
        for (int y = py0; y < py1; ++y)
            for (int x = px0; x < px1; ++x) {
                const uint8_t c = pixelof(g.fb.data(), g.w, colx0[x], colx1[x], rowy0[y], rowy1[y]);
                if (c == pixelof(shown.data(), g.w, colx0[x], colx1[x], rowy0[y], rowy1[y]) &&
                    shownpal[c] == pal[c])
                    continue;
                now[static_cast<size_t>(y - py0) * w + x - px0] = c;
                cx0 = std::min(cx0, x);
                cx1 = std::max(cx1, x);
                cy0 = std::min(cy0, y);
                cy1 = std::max(cy1, y);
            }
        if (cx1 < 0)
            continue;
        // The image starts at the cell of the first change (the cursor's).
        const int ix0 = cx0 / cw * cw, iy0 = cy0 / ch * ch, iw = cx1 + 1 - ix0, ih = cy1 + 1 - iy0;
        pic.assign(static_cast<size_t>(iw) * ih, kept);
        for (int y = std::max(iy0, py0); y <= cy1; ++y)
            for (int x = std::max(ix0, px0); x <= cx1; ++x)
                pic[static_cast<size_t>(y - iy0) * iw + x - ix0] =
                    now[static_cast<size_t>(y - py0) * w + x - px0];
        sixelimage(ix0, iy0, iw, ih, pic, out);
    }
    takeshown(boxes);
}

// One sixel image of `pic` (w x h colours, `kept` where the terminal keeps
// its own pixel) placed at picture pixel (x0, y0), the corner of a cell:
// the colours it uses defined, the pixels of no colour's bits left alone
// (P2 1), six pixel rows a band, runs of one byte as "!n".
void termgfx::sixelimage(int x0, int y0, int w, int h, const std::vector<uint8_t>& pic, std::string& out)
{
    const int cw = cellw > 0 ? cellw : 8, ch = cellh > 0 ? cellh : 16;
    if (w <= 0 || h <= 0)
        return;
    cursorto(out, y0 / ch, x0 / cw);
    out += "\x1bP0;1;0q\"1;1;";
    decimal(out, w);
    out += ';';
    decimal(out, h);
    bool used[16] = {};
    for (uint8_t c : pic)
        if (c != kept)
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
        bool present[16] = {};
        for (int k = 0; k < 6 && band + k < h; ++k) {
            const uint8_t* row = &pic[static_cast<size_t>(band + k) * w];
            for (int x = 0; x < w; ++x) {
                const int c = row[x];
                if (c == kept)
                    continue;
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
            uint8_t* b = &bits[static_cast<size_t>(c) * w];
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
            std::fill(b, b + w, 0);
        }
        if (band + 6 < h)
            out += '-';
    }
    out += "\x1b\\";
}

}  // namespace plat::detail
