// Pictures of the graphics screen for a terminal: the start-up queries and
// their replies, the symbol approximation (text cells stay characters), the
// sixel encoder and the kitty image protocol, each sending only the cells or
// bands that changed since the last render.
#include "platform/termgfx.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"
#include "platform/termout.h"

namespace plat::detail {

namespace {

void number(std::string& out, long n)
{
    out += std::to_string(n);
}

void utf8(std::string& out, char32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

void cup(std::string& out, int row, int col)  // 0-based
{
    out += "\x1b[";
    number(out, row + 1);
    out += ';';
    number(out, col + 1);
    out += 'H';
}

uint32_t rgbof(int index)
{
    uint8_t r, g, b;
    grrgb(index, r, g, b);
    return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | b;
}

// The nearest of the PC's 16 colours, as an ANSI colour number (0..15).
int ansiof(uint32_t rgb)
{
    static constexpr uint32_t pc[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                        0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                        0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};
    static constexpr int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int best = 0;
    long bestd = -1;
    for (int i = 0; i < 16; ++i) {
        const long dr = static_cast<long>(rgb >> 16) - (pc[i] >> 16);
        const long dg = static_cast<long>((rgb >> 8) & 0xFF) - ((pc[i] >> 8) & 0xFF);
        const long db = static_cast<long>(rgb & 0xFF) - (pc[i] & 0xFF);
        const long d = dr * dr + dg * dg + db * db;
        if (bestd < 0 || d < bestd) {
            bestd = d;
            best = i;
        }
    }
    return ansi[best & 7] + (best & 8);
}

// Pixel rows of the graphics screen each terminal row shows. With room for
// every text row, row t shows text row t. A terminal with fewer rows keeps
// the first three and the last two text rows exact (menu bar, scale lines,
// marker values, drift and prompt) and squeezes the rows between them.
struct rowspan {
    int y0, y1;   // pixel rows [y0, y1)
    int textrow;  // the text row shown exactly (0-based), or -1 when squeezed
};

std::vector<rowspan> rowmap(int termrows)
{
    const auto& g = graph();
    std::vector<rowspan> m;
    const int R = g.rows, h = g.glyphh;
    if (termrows >= R) {
        for (int t = 0; t < R; ++t)
            m.push_back({t * h, (t + 1) * h, t});
        return m;
    }
    if (termrows < 6)
        return m;
    for (int t = 0; t < 3; ++t)
        m.push_back({t * h, (t + 1) * h, t});
    const int a = 3 * h, b = (R - 2) * h, n = termrows - 5;
    for (int k = 0; k < n; ++k)
        m.push_back({a + (b - a) * k / n, a + (b - a) * (k + 1) / n, -1});
    for (int t = R - 2; t < R; ++t)
        m.push_back({t * h, (t + 1) * h, t});
    return m;
}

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

std::string grqueries(bool kittyquery)
{
    std::string q;
    if (kittyquery)
        q += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    q += "\x1b[16t\x1b[c";
    return q;
}

bool grreplies(std::string& in, grprobe& p)
{
    std::string rest;
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != '\x1b' || i + 1 >= in.size()) {
            rest += in[i++];
            continue;
        }
        if (in[i + 1] == '_') {
            // APC ... ST: the kitty reply "Gi=31;OK".
            const size_t end = in.find("\x1b\\", i + 2);
            if (end == std::string::npos) {
                rest.append(in, i, std::string::npos);
                break;
            }
            const std::string body = in.substr(i + 2, end - i - 2);
            if (body.rfind("Gi=31", 0) == 0 && body.find(";OK") != std::string::npos)
                p.kitty = true;
            i = end + 2;
            continue;
        }
        if (in[i + 1] == '[') {
            size_t j = i + 2;
            const bool priv = j < in.size() && in[j] == '?';
            if (priv)
                ++j;
            const size_t params = j;
            while (j < in.size() && ((in[j] >= '0' && in[j] <= '9') || in[j] == ';'))
                ++j;
            if (j >= in.size()) {
                rest.append(in, i, std::string::npos);  // may complete later
                break;
            }
            std::vector<long> v;
            long cur = 0;
            bool any = false;
            for (size_t k = params; k < j; ++k) {
                if (in[k] == ';') {
                    v.push_back(any ? cur : 0);
                    cur = 0;
                    any = false;
                } else {
                    cur = std::min(cur * 10 + (in[k] - '0'), 1000000L);
                    any = true;
                }
            }
            v.push_back(any ? cur : 0);
            if (priv && in[j] == 'c') {
                p.answered = true;
                for (size_t k = 1; k < v.size(); ++k)
                    p.sixel = p.sixel || v[k] == 4;
                i = j + 1;
                continue;
            }
            if (!priv && in[j] == 't' && v.size() == 3 && v[0] == 6) {
                p.cellh = static_cast<int>(v[1]);
                p.cellw = static_cast<int>(v[2]);
                i = j + 1;
                continue;
            }
        }
        rest += in[i++];
    }
    in = rest;
    return p.answered;
}

namespace {

// A cell of more than 64 x 128 pixels is no terminal's (80 columns of 64
// pixels fill an 8K screen): such an answer comes from a broken terminal or
// a hostile line, and a sixel picture scaled by it would not fit in memory.
constexpr int maxcellw = 64, maxcellh = 128;
// A sixel picture is at most 4 x 640 x 480 (2560 x 1920): a bigger one shows
// nothing more and costs the square of its scale in memory and bytes.
constexpr int maxscale = 4;

bool plausible(int w, int h)
{
    return w >= 1 && h >= 1 && w <= maxcellw && h <= maxcellh;
}

// The cell by the window's pixels (TIOCGWINSZ); false when it does not tell.
bool windowcell(int out, int& w, int& h)
{
    winsize ws{};
    w = h = 0;
    if (ioctl(out, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0 || ws.ws_xpixel == 0 ||
        ws.ws_ypixel == 0)
        return false;
    w = ws.ws_xpixel / ws.ws_col;
    h = ws.ws_ypixel / ws.ws_row;
    return true;
}

// Sends the queries and reads the replies until the device attributes came
// or the deadline passed. What was no reply goes to `typed`; a paste
// meanwhile ends the reading once 64 KB of it came (the rest stays for the
// key reader, which drops what the key buffer cannot take).
void ask(int in, int out, const std::string& q, int deadline_ms, grprobe& p, std::string& typed)
{
    for (size_t at = 0; at < q.size();) {
        const ssize_t n = write(out, q.data() + at, q.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += static_cast<size_t>(n);
        byteswritten += n;
    }
    std::string got;
    const double deadline = monotime() + deadline_ms / 1000.0;
    while (!grreplies(got, p) && got.size() < 65536) {
        const int ms = static_cast<int>((deadline - monotime()) * 1000.0);
        if (ms <= 0)
            break;
        pollfd pf{in, POLLIN, 0};
        const int r = poll(&pf, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[512];
        const ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    typed += got;
}

// The cell from the window's pixels, else from the terminal's answer; a
// sixel picture needs a plausible one, and falls back to symbols when all
// the terminal told was absurd (nothing told: cells of 8 x 16).
void settle(termgfx& gfx, bool wintold, int winw, int winh, const grprobe& p)
{
    const bool answertold = p.cellw > 0 || p.cellh > 0;
    gfx.cellw = gfx.cellh = 0;
    if (wintold && plausible(winw, winh)) {
        gfx.cellw = winw;
        gfx.cellh = winh;
    } else if (answertold && plausible(p.cellw, p.cellh)) {
        gfx.cellw = p.cellw;
        gfx.cellh = p.cellh;
    }
    const bool absurd = gfx.cellw == 0 && (wintold || answertold);
    gfx.kind = gfx.able == gk_sixel && absurd ? gk_symbols : gfx.able;
}

}  // namespace

void grdetect(int in, int out, int deadline_ms, termgfx& gfx, std::string& typed)
{
    int winw, winh;
    const bool wintold = windowcell(out, winw, winh);
    const char* term = std::getenv("TERM");
    const bool console = term && std::strcmp(term, "linux") == 0;
    // The console's fonts have neither sextants nor quadrants.
    gfx.sextants = !console;
    gfx.halves = console;
    gfx.answers = false;
    grprobe p;
    if (const char* force = std::getenv("QMXGRAPHICS")) {
        gfx.able = std::strcmp(force, "sixel") == 0   ? gk_sixel
                   : std::strcmp(force, "kitty") == 0 ? gk_kitty
                                                      : gk_symbols;
    } else if (std::getenv("TMUX") || console) {
        gfx.able = gk_symbols;  // tmux answers for itself and shows no pictures; the console prints APCs
    } else {
        ask(in, out, grqueries(true), deadline_ms, p, typed);
        gfx.answers = p.answered;
        gfx.able = p.kitty ? gk_kitty : p.sixel ? gk_sixel : gk_symbols;
    }
    settle(gfx, wintold, winw, winh, p);
}

void grmeasure(int in, int out, int deadline_ms, termgfx& gfx, std::string& typed)
{
    int winw, winh;
    const bool wintold = windowcell(out, winw, winh);
    grprobe p;
    // Only a sixel picture is sized by the cell, and only a terminal that
    // answered before is asked again.
    if (gfx.able == gk_sixel && gfx.answers && !(wintold && plausible(winw, winh)))
        ask(in, out, grqueries(false), deadline_ms, p, typed);
    settle(gfx, wintold, winw, winh, p);
}

char32_t sextant(int mask)
{
    mask &= 63;
    if (mask == 0)
        return U' ';
    if (mask == 21)
        return 0x258C;  // the left half
    if (mask == 42)
        return 0x2590;  // the right half
    if (mask == 63)
        return 0x2588;
    return 0x1FB00 + mask - 1 - (mask > 21) - (mask > 42);
}

char32_t quadrant(int mask)
{
    static constexpr char32_t q[16] = {U' ',   0x2598, 0x259D, 0x2580, 0x2596, 0x258C, 0x259E, 0x259B,
                                       0x2597, 0x259A, 0x2590, 0x259C, 0x2584, 0x2599, 0x259F, 0x2588};
    return q[mask & 15];
}

char32_t halfblock(int mask)
{
    mask &= 15;
    const int top = (mask & 1) + (mask >> 1 & 1), bottom = (mask >> 2 & 1) + (mask >> 3 & 1);
    const int left = (mask & 1) + (mask >> 2 & 1), right = (mask >> 1 & 1) + (mask >> 3 & 1);
    if (mask == 0)
        return U' ';
    if (top + bottom >= 3 || mask == 9 || mask == 6)
        return 0x2588;  // three quarters, or a diagonal pair
    if (top == 2)
        return 0x2580;
    if (bottom == 2)
        return 0x2584;
    if (left == 2)
        return 0x258C;
    if (right == 2)
        return 0x2590;
    return top ? 0x2580 : 0x2584;  // one quarter: its half row
}

bool termgfx::current() const
{
    const auto& g = graph();
    return known && g.changed.empty() && epoch == g.epoch && knownrows == rows && knowncols == cols &&
           knownmode == g.mode;
}

void termgfx::render(std::string& out)
{
    auto& g = graph();
    const bool full = !known || epoch != g.epoch || knownrows != rows || knowncols != cols || knownmode != g.mode;
    if (!full && g.changed.empty())
        return;
    if (full) {
        // A new picture: the old one and its rectangles are of no use. The
        // terminal around the picture is black, as the PC's screen was.
        out += "\x1b[0m";
        sgrfg = sgrbg = -1;
        colour(0x000000, 0x000000, true, out);  // the PC's black, in the terminal's colour depth
        out += "\x1b[H\x1b[2J";
        currow = curcol = -1;
        if (kind == gk_kitty)
            out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    }
    if (kind == gk_sixel)
        rendersixel(out, full);
    else if (kind == gk_kitty)
        renderkitty(out, full);
    else
        rendersymbols(out, full);
    grtakechanged();
    known = true;
    epoch = g.epoch;
    knownrows = rows;
    knowncols = cols;
    knownmode = g.mode;
}

void termgfx::leave(std::string& out)
{
    if (kind == gk_kitty)
        out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    out += "\x1b[0m\x1b[H\x1b[2J";
    known = false;
}

void termgfx::colour(uint32_t fg, uint32_t bg, bool blank, std::string& out)
{
    const bool needfg = !blank && static_cast<long>(fg) != sgrfg;
    const bool needbg = static_cast<long>(bg) != sgrbg;
    if (!needfg && !needbg)
        return;
    out += "\x1b[";
    auto param = [&](uint32_t v, bool back) {
        if (truecolor) {
            out += back ? "48;2;" : "38;2;";
            number(out, v >> 16);
            out += ';';
            number(out, (v >> 8) & 0xFF);
            out += ';';
            number(out, v & 0xFF);
        } else if (colour256) {
            out += back ? "48;5;" : "38;5;";
            number(out, nearest256rgb(v));
        } else {
            const int a = ansiof(v);
            number(out, (a >= 8 ? (back ? 100 : 90) : (back ? 40 : 30)) + (a & 7));
        }
    };
    if (needfg)
        param(fg, false);
    if (needfg && needbg)
        out += ';';
    if (needbg)
        param(bg, true);
    out += 'm';
    if (needfg)
        sgrfg = fg;
    sgrbg = bg;
}

void termgfx::rendersymbols(std::string& out, bool full)
{
    const auto& g = graph();
    if (cols < 80 || rows < 6) {
        if (full) {
            cup(out, 0, 0);
            out += toosmalltext(cols, rows);
        }
        return;
    }
    const std::vector<rowspan> map = rowmap(rows);
    const int T = static_cast<int>(map.size());
    if (full || onterm.size() != static_cast<size_t>(T) * 80)
        onterm.assign(static_cast<size_t>(T) * 80, symcell{});
    // The cells each changed rectangle touches.
    std::vector<uint8_t> dirty(static_cast<size_t>(T) * 80, full ? 1 : 0);
    if (!full)
        for (const grrect& r : g.changed)
            for (int t = 0; t < T; ++t)
                if (map[t].y1 > r.y0 && map[t].y0 <= r.y1)
                    for (int c = r.x0 / 8; c <= r.x1 / 8 && c < 80; ++c)
                        dirty[static_cast<size_t>(t) * 80 + c] = 1;
    uint32_t rgb[16];
    for (int i = 0; i < 16; ++i)
        rgb[i] = rgbof(i);
    for (int t = 0; t < T; ++t) {
        const rowspan& span = map[t];
        const int h = span.y1 - span.y0;
        for (int c = 0; c < 80; ++c) {
            if (!dirty[static_cast<size_t>(t) * 80 + c])
                continue;
            const int x0 = c * 8;
            auto px = [&](int x, int y) { return g.fb[static_cast<size_t>(span.y0 + y) * g.w + x0 + x]; };
            symcell want;
            // A text cell whose pixels are still its glyph is that character.
            bool astext = false;
            if (span.textrow >= 0) {
                const grtextcell& tc = g.text[static_cast<size_t>(span.textrow) * 80 + c];
                const uint8_t* gl = tc.printed ? glyph(g.glyphh, tc.ch) : nullptr;
                if (tc.printed) {
                    // Without glyphs (no font package) a printed cell is only
                    // its background, and still shows as its character.
                    astext = true;
                    for (int y = 0; y < h && astext; ++y)
                        for (int x = 0; x < 8 && astext; ++x)
                            astext = px(x, y) == ((gl && (gl[y] & (0x80 >> x))) ? tc.fg : tc.bg);
                }
                if (astext) {
                    const char32_t u = cp437unicode(tc.ch);
                    want = symcell{u == 0 ? U' ' : u, rgb[tc.fg], rgb[tc.bg]};
                }
            }
            if (!astext) {
                // The most frequent colour is the background; every sub-block
                // holding any other colour shows the most frequent of those.
                int count[16] = {};
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < 8; ++x)
                        ++count[px(x, y) & 15];
                int bg = 0, fg = -1;
                for (int i = 1; i < 16; ++i)
                    if (count[i] > count[bg])
                        bg = i;
                for (int i = 0; i < 16; ++i)
                    if (i != bg && count[i] > 0 && (fg < 0 || count[i] > count[fg]))
                        fg = i;
                int mask = 0;
                const int parts = sextants ? 3 : 2;
                if (fg >= 0)
                    for (int j = 0; j < parts; ++j)
                        for (int y = h * j / parts; y < h * (j + 1) / parts; ++y)
                            for (int x = 0; x < 8; ++x)
                                if (px(x, y) != bg)
                                    mask |= 1 << (j * 2 + x / 4);
                const char32_t u = sextants ? sextant(mask) : halves ? halfblock(mask) : quadrant(mask);
                want = symcell{u, fg >= 0 ? rgb[fg] : rgb[bg], rgb[bg]};
            }
            symcell& have = onterm[static_cast<size_t>(t) * 80 + c];
            if (want.ch == U' ')
                want.fg = 0;  // a blank shows only its background
            if (have == want)
                continue;
            if (currow != t || curcol != c)
                cup(out, t, c);
            colour(want.fg, want.bg, want.ch == U' ', out);
            utf8(out, want.ch);
            have = want;
            currow = t;
            curcol = c + 1;
            if (curcol >= cols)
                currow = curcol = -1;  // the cursor waits at the margin
        }
    }
}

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
    cup(out, y0 / ch, x0 / cw);
    out += "\x1bP0;1;0q\"1;1;";
    number(out, w);
    out += ';';
    number(out, h);
    bool used[16] = {};
    for (uint8_t c : pic)
        used[c] = true;
    for (int i = 0; i < 16; ++i)
        if (used[i]) {
            uint8_t r, gr, b;
            grrgb(i, r, gr, b);
            out += '#';
            number(out, i);
            out += ";2;";
            number(out, (r * 100 + 127) / 255);
            out += ';';
            number(out, (gr * 100 + 127) / 255);
            out += ';';
            number(out, (b * 100 + 127) / 255);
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
            number(out, c);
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
                    number(out, run);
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
        cup(out, 0, 0);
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
