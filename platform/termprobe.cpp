// The terminal's answers about pictures: the start-up queries and their
// replies (sixel among the device attributes, the kitty graphics query, the
// cell's pixels), and the choice of how the graphics screen is drawn.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/frontend_impl.h"
#include "platform/termgfx.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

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

}  // namespace plat::detail
