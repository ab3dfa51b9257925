// Glyphs of code page 437 in three heights, read at run time from Debian's
// font packages: unifont's hex file for 8 x 16, the console fonts of
// console-setup-linux (PSF, gzip-compressed) for 8 x 14 and 8 x 8. A
// character a console font lacks is taken from unifont, squeezed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codecs.h"
#include "platform/cp437.h"
#include "platform/graphics_impl.h"

namespace plat {

namespace {

constexpr const char* unifontpath = "/usr/share/unifont/unifont.hex";
constexpr const char* vga14path = "/usr/share/consolefonts/Uni2-VGA14.psf.gz";
constexpr const char* vga8path = "/usr/share/consolefonts/Uni2-VGA8.psf.gz";

struct fontset {
    bool loaded = false;
    bool ok16 = false;
    std::array<std::array<uint8_t, 16>, 256> g16{};
    std::array<std::array<uint8_t, 16>, 256> g14{};
    std::array<std::array<uint8_t, 16>, 256> g8{};
    std::string reason;
};

fontset& fonts()
{
    static fontset f;
    return f;
}

int hexval(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// unifont.hex: one line per character, "XXXX:" and 32 hex digits (8 x 16)
// or 64 (16 x 16, which code page 437 does not need), in the order of the
// code points. Only the characters of code page 437 are kept, and the file
// is read in blocks only until all of them are found: they all lie in its
// first 10,000 of 57,000 lines (up to U+266B).
bool readunifont(fontset& f)
{
    // The code page 437 codes by the Unicode character each shows, sorted
    // by it; code 0 and the blank share U+0020.
    struct wanted {
        char32_t u;
        uint8_t code;
    };
    std::array<wanted, 256> want{};
    for (int c = 0; c < 256; ++c)
        want[c] = {cp437unicode(static_cast<uint8_t>(c)), static_cast<uint8_t>(c)};
    std::sort(want.begin(), want.end(), [](const wanted& a, const wanted& b) { return a.u < b.u; });
    int distinct = 1;
    for (int i = 1; i < 256; ++i)
        distinct += want[i].u != want[i - 1].u;

    const int fd = open(unifontpath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::array<bool, 256> have{};
    int found = 0;  // distinct characters found
    // One line of the file: its glyph into every code that shows it.
    auto line = [&](const char* p, const char* end) {
        char32_t u = 0;
        int digits = 0;
        for (; p < end && *p != ':'; ++p, ++digits) {
            const int v = hexval(*p);
            if (v < 0 || digits == 6)
                return;
            u = u << 4 | static_cast<char32_t>(v);
        }
        if (p == end || digits == 0)
            return;
        const auto at = std::lower_bound(want.begin(), want.end(), u,
                                         [](const wanted& w, char32_t x) { return w.u < x; });
        if (at == want.end() || at->u != u || have[at->code])
            return;
        const char* h = p + 1;
        // A glyph of 8 x 16 is 32 digits and the end of the line (a CR
        // allowed); more digits make it double width.
        if (end - h < 32 || (end - h > 32 && hexval(h[32]) >= 0))
            return;
        std::array<uint8_t, 16> rows{};
        for (int r = 0; r < 16; ++r) {
            const int a = hexval(h[2 * r]), b = hexval(h[2 * r + 1]);
            if (a < 0 || b < 0)
                return;  // malformed
            rows[r] = static_cast<uint8_t>(a * 16 + b);
        }
        ++found;
        for (auto w = at; w != want.end() && w->u == u; ++w) {
            f.g16[w->code] = rows;
            have[w->code] = true;
        }
    };
    // Blocks of 64 KB; the part line at a block's end moves to the front.
    // A line longer than a block is no glyph and is passed over.
    std::vector<char> buf(65536);
    size_t kept = 0;
    bool skipping = false;  // within a line too long to keep
    while (found < distinct) {
        const ssize_t n = read(fd, buf.data() + kept, buf.size() - kept);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (kept > 0 && !skipping)
                line(buf.data(), buf.data() + kept);  // the last line, without its line feed
            break;
        }
        const char* p = buf.data();
        const char* end = buf.data() + kept + n;
        while (found < distinct) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (!nl)
                break;
            if (!skipping)
                line(p, nl);
            skipping = false;
            p = nl + 1;
        }
        kept = static_cast<size_t>(end - p);
        if (kept == buf.size()) {
            kept = 0;
            skipping = true;
        }
        std::memmove(buf.data(), p, kept);
    }
    close(fd);
    // Code 0 and the blank have no glyph of their own to need.
    int codes = 0;
    for (bool h : have)
        codes += h;
    return codes > 200;
}

// A PSF console font (version 1 or 2) with its Unicode table: the glyphs of
// the code page 437 characters it has, `height` rows each, 8 pixels wide.
bool readpsf(const char* path, int height, std::array<std::array<uint8_t, 16>, 256>& out,
             std::array<bool, 256>& have)
{
    const detail::zlibcalls* zl = detail::zlib();
    gzFile gz = zl ? zl->gzopen(path, "rb") : nullptr;
    if (!gz)
        return false;
    std::vector<uint8_t> data;
    uint8_t buf[16384];
    int n;
    while ((n = zl->gzread(gz, buf, sizeof buf)) > 0 && data.size() < (4u << 20))
        data.insert(data.end(), buf, buf + n);
    zl->gzclose(gz);
    size_t glyphs = 0, size = 0, start = 0, width = 8, rows = 0;
    bool psf2 = false;
    if (data.size() >= 4 && data[0] == 0x36 && data[1] == 0x04) {
        glyphs = (data[2] & 1) ? 512 : 256;
        if (!(data[2] & 2))
            return false;  // no Unicode table: the order of the glyphs is unknown
        size = rows = data[3];
        start = 4;
    } else if (data.size() >= 32 && data[0] == 0x72 && data[1] == 0xb5 && data[2] == 0x4a &&
               data[3] == 0x86) {
        auto le32 = [&](size_t at) {
            return data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                   static_cast<uint32_t>(data[at + 3]) << 24;
        };
        psf2 = true;
        start = le32(8);
        if (!(le32(12) & 1))
            return false;
        glyphs = le32(16);
        size = le32(20);
        rows = le32(24);
        width = le32(28);
    } else {
        return false;
    }
    if (static_cast<int>(rows) != height || width != 8 || size != rows || glyphs > 65536 ||
        start + glyphs * size > data.size())
        return false;
    size_t at = start + glyphs * size;
    auto take = [&](size_t glyph, char32_t u) {
        const int code = cp437fromunicode(u);
        if (code < 0 || have[code])
            return;
        std::memcpy(out[code].data(), &data[start + glyph * size], rows);
        have[code] = true;
    };
    for (size_t g = 0; g < glyphs && at < data.size(); ++g) {
        if (!psf2) {
            // Little-endian 16-bit code points; 0xFFFE starts a sequence of
            // combined characters (skipped), 0xFFFF ends the glyph's list.
            bool seq = false;
            while (at + 1 < data.size()) {
                const unsigned u = data[at] | data[at + 1] << 8;
                at += 2;
                if (u == 0xFFFF)
                    break;
                if (u == 0xFFFE)
                    seq = true;
                else if (!seq)
                    take(g, u);
            }
        } else {
            // UTF-8 code points; 0xFE starts a sequence, 0xFF ends the list.
            bool seq = false;
            while (at < data.size()) {
                const uint8_t b = data[at];
                if (b == 0xFF) {
                    ++at;
                    break;
                }
                if (b == 0xFE) {
                    seq = true;
                    ++at;
                    continue;
                }
                char32_t u = b;
                int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
                u = more == 3 ? b & 7 : more == 2 ? b & 15 : more == 1 ? b & 31 : b;
                ++at;
                while (more-- > 0 && at < data.size())
                    u = (u << 6) | (data[at++] & 63);
                if (!seq)
                    take(g, u);
            }
        }
    }
    return true;
}

void loadfonts()
{
    auto& f = fonts();
    if (f.loaded)
        return;
    f.loaded = true;
    f.ok16 = readunifont(f);
    if (!f.ok16) {
        f.reason = std::string("cannot read the 8 x 16 glyphs of ") + unifontpath +
                   ": install the Debian package unifont";
        return;
    }
    // Squeezed unifont for what a console font lacks: 14 rows without the
    // top and bottom ones (unifont leaves them blank), 8 rows as pairs ORed.
    std::array<bool, 256> have14{}, have8{};
    const bool c14 = readpsf(vga14path, 14, f.g14, have14);
    const bool c8 = readpsf(vga8path, 8, f.g8, have8);
    for (int c = 0; c < 256; ++c) {
        if (!have14[c])
            for (int r = 0; r < 14; ++r)
                f.g14[c][r] = f.g16[c][r + 1];
        if (!have8[c])
            for (int r = 0; r < 8; ++r)
                f.g8[c][r] = f.g16[c][2 * r] | f.g16[c][2 * r + 1];
    }
    if (!c14 || !c8)
        f.reason = std::string("cannot read ") + (c14 ? vga8path : vga14path) +
                   ": install the Debian package console-setup-linux (unifont's glyphs are used meanwhile)";
}

}  // namespace

namespace detail {

const uint8_t* glyph(int height, uint8_t ch)
{
    loadfonts();
    auto& f = fonts();
    if (!f.ok16)
        return nullptr;
    if (height == 16)
        return f.g16[ch].data();
    if (height == 14)
        return f.g14[ch].data();
    if (height == 8)
        return f.g8[ch].data();
    return nullptr;
}

}  // namespace detail

const std::string& grfontreason()
{
    loadfonts();
    return fonts().reason;
}

}  // namespace plat
