// The graphics screen as image 7 of the kitty graphics protocol: the screen's
// own pixels as zlib-compressed RGB, edited in place where they changed.
#include <zlib.h>

#include <string>
#include <vector>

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
        const uint32_t v = static_cast<uint32_t>(p[i]) << 16 | (i + 1 < n ? p[i + 1] << 8 : 0) |
                           (i + 2 < n ? p[i + 2] : 0);
        s += b64chars[v >> 18];
        s += b64chars[(v >> 12) & 63];
        s += i + 1 < n ? b64chars[(v >> 6) & 63] : '=';
        s += i + 2 < n ? b64chars[v & 63] : '=';
    }
    return s;
}

// A kitty graphics command carrying `data` (zlib-compressed RGB), in chunks
// of at most 4096 base64 bytes; the number of chunks.
int kittysend(const std::string& keys, const std::vector<uint8_t>& rgb, std::string& out)
{
    uLongf len = compressBound(rgb.size());
    std::vector<uint8_t> z(len);
    if (compress2(z.data(), &len, rgb.data(), rgb.size(), 6) != Z_OK)
        return 0;
    const std::string b = base64(z.data(), len);
    int chunks = 0;
    for (size_t at = 0; at < b.size() || at == 0; at += 4096) {
        ++chunks;
        const bool last = at + 4096 >= b.size();
        out += "\x1b_G";
        if (at == 0)
            out += keys + ",o=z,";
        out += last ? "m=0;" : "m=1;";
        out.append(b, at, 4096);
        out += "\x1b\\";
        if (last)
            break;
    }
    return chunks;
}

}  // namespace

// The kitty protocol keeps the screen's own pixels as image 7 and scales it
// to 80 columns by the text rows itself; a change edits the image in place.
void termgfx::renderkitty(std::string& out, bool full)
{
    const auto& g = graph();
    auto rgbrect = [&](int x0, int y0, int x1, int y1) {
        std::vector<uint8_t> v;
        v.reserve(static_cast<size_t>(x1 - x0 + 1) * (y1 - y0 + 1) * 3);
        uint8_t pal[16][3];
        for (int i = 0; i < 16; ++i)
            grrgb(i, pal[i][0], pal[i][1], pal[i][2]);
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const uint8_t* p = pal[g.fb[static_cast<size_t>(y) * g.w + x] & 15];
                v.insert(v.end(), p, p + 3);
            }
        return v;
    };
    if (full) {
        cursorto(out, 0, 0);
        const int r = std::max(1, std::min(g.rows, rows - 1));
        kittysend("a=T,f=24,s=" + std::to_string(g.w) + ",v=" + std::to_string(g.h) +
                      ",i=7,p=1,c=80,r=" + std::to_string(r) + ",C=1,q=2",
                  rgbrect(0, 0, g.w - 1, g.h - 1), out);
        return;
    }
    // kitty 0.26 takes an edit sent in several chunks for a new image of
    // the edit's size: each edit goes in one chunk, as bands of rows small
    // enough for it.
    std::vector<grrect> todo(g.changed.rbegin(), g.changed.rend());
    while (!todo.empty()) {
        const grrect r = todo.back();
        todo.pop_back();
        const std::string keys = "a=f,i=7,r=1,f=24,q=2,x=" + std::to_string(r.x0) + ",y=" + std::to_string(r.y0) +
                                 ",s=" + std::to_string(r.x1 - r.x0 + 1) + ",v=" + std::to_string(r.y1 - r.y0 + 1);
        std::string one;
        if (kittysend(keys, rgbrect(r.x0, r.y0, r.x1, r.y1), one) > 1 && r.y1 > r.y0) {
            const int mid = (r.y0 + r.y1) / 2;
            todo.push_back(grrect{r.x0, mid + 1, r.x1, r.y1});
            todo.push_back(grrect{r.x0, r.y0, r.x1, mid});
            continue;
        }
        out += one;
    }
}

}  // namespace plat::detail
