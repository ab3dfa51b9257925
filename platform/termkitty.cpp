// The graphics screen as image 7 of the kitty graphics protocol: the screen's
// own pixels as zlib-compressed RGB, edited in place where they changed.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/codecs.h"
#include "platform/graphics_impl.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

namespace {

const char b64chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const uint8_t* p, size_t n)
{
    std::string s;
    s.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const uint32_t v =
            static_cast<uint32_t>(p[i]) << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) | (i + 2 < n ? p[i + 2] : 0);
        s += b64chars[v >> 18];
        s += b64chars[(v >> 12) & 63];
        s += i + 1 < n ? b64chars[(v >> 6) & 63] : '=';
        s += i + 2 < n ? b64chars[v & 63] : '=';
    }
    return s;
}

// Base64 bytes a chunk of a command carries at most.
constexpr size_t kittychunk = 4096;
// The deflate level of the pixels. Measured on the graph of 5201 points as
// a whole picture: level 3 costs 29.5 M instructions for 26.9 KB, level 6
// 61.0 M for 17.9 KB, level 1 29.7 M for 33.6 KB; a marker step 194 k for
// 219 bytes at 3, 283 k for 187 at 6. Beyond 3 each byte saved costs some
// 3,000 instructions, more than sending it does.
constexpr int kittylevel = 3;

// A kitty graphics command carrying `rgb` (zlib-compressed), in chunks of
// at most kittychunk base64 bytes; the bytes of base64 it carries.
size_t kittysend(const std::string& keys, const std::vector<uint8_t>& rgb, std::string& out)
{
    const zlibcalls* zl = zlib();
    if (!zl)
        return 0;
    uLongf len = zl->compressbound(rgb.size());
    std::vector<uint8_t> z(len);
    if (zl->compress2(z.data(), &len, rgb.data(), rgb.size(), kittylevel) != Z_OK)
        return 0;
    const std::string b = base64(z.data(), len);
    for (size_t at = 0;; at += kittychunk) {
        const bool last = at + kittychunk >= b.size();
        out += "\x1b_G";
        if (at == 0)
            out += keys + ",o=z,";
        out += last ? "m=0;" : "m=1;";
        out.append(b, at, kittychunk);
        out += "\x1b\\";
        if (last)
            break;
    }
    return b.size();
}

}  // namespace

// The kitty protocol keeps the screen's own pixels as image 7 and scales it
// to 80 columns by the text rows itself; a change edits the image in place,
// as boxes of the pixels that differ from the last frame sent.
void termgfx::renderkitty(std::string& out, bool fresh, bool all)
{
    const auto& g = graph();
    const std::array<uint32_t, 16> pal = palettergb();
    auto rgbrect = [&](int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> v(static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1) * 3);
        uint8_t* p = v.data();
        for (int y = y0; y <= y1; ++y) {
            const uint8_t* row = &g.fb[static_cast<size_t>(y) * g.w];
            for (int x = x0; x <= x1; ++x) {
                const uint32_t c = pal[row[x] & 15];
                *p++ = static_cast<uint8_t>(c >> 16);
                *p++ = static_cast<uint8_t>(c >> 8);
                *p++ = static_cast<uint8_t>(c);
            }
        }
        return v;
    };
    if (fresh) {
        cursorto(out, 0, 0);
        const int r = std::max(1, std::min(g.rows, rows - 1));
        kittysend("a=T,f=24,s=" + std::to_string(g.w) + ",v=" + std::to_string(g.h) +
                      ",i=7,p=1,c=80,r=" + std::to_string(r) + ",C=1,q=2",
                  rgbrect(0, 0, g.w - 1, g.h - 1), out);
        shown.clear();
        takeshown({});
        return;
    }
    // kitty 0.26 takes an edit sent in several chunks for a new image of
    // the edit's size: each edit goes in one chunk, as bands of rows small
    // enough for it. A box too big for one is cut into as many bands as its
    // compressed size asks for, a band still too big in halves.
    const std::vector<grrect> boxes = differing(all);
    std::vector<grrect> todo(boxes.rbegin(), boxes.rend());
    while (!todo.empty()) {
        const grrect r = todo.back();
        todo.pop_back();
        const std::string keys = "a=f,i=7,r=1,f=24,q=2,x=" + std::to_string(r.x0) +
                                 ",y=" + std::to_string(r.y0) + ",s=" + std::to_string(r.x1 - r.x0 + 1) +
                                 ",v=" + std::to_string(r.y1 - r.y0 + 1);
        std::string one;
        const size_t bytes = kittysend(keys, rgbrect(r.x0, r.y0, r.x1, r.y1), one);
        if (bytes > kittychunk && r.y1 > r.y0) {
            const int h = r.y1 - r.y0 + 1;
            const int parts = std::min(h, static_cast<int>((bytes * 5 / 4 + kittychunk - 1) / kittychunk));
            for (int k = parts - 1; k >= 0; --k)
                todo.push_back(grrect{r.x0, r.y0 + h * k / parts, r.x1, r.y0 + h * (k + 1) / parts - 1});
            continue;
        }
        out += one;
    }
    takeshown(boxes);
}

}  // namespace plat::detail
