// Pictures of the graphics screen for a terminal: whether what the terminal
// shows is still known and which encoder brings it up to date (symbols,
// sixel, kitty), each sending only what changed since the last render.
#include "platform/termgfx.h"

#include <algorithm>
#include <cstring>

#include "platform/graphics_impl.h"
#include "platform/termgfx_impl.h"

namespace plat::detail {

bool termgfx::samepicture() const
{
    const auto& g = graph();
    return known && knownrows == rows && knowncols == cols && knownmode == g.mode && knownkind == kind &&
           knowncellw == cellw && knowncellh == cellh;
}

bool termgfx::current() const
{
    const auto& g = graph();
    return samepicture() && g.changed.empty() && epoch == g.epoch;
}

void termgfx::render(std::string& out)
{
    auto& g = graph();
    // Fresh: what the terminal shows is unknown or of another size, and the
    // picture is drawn whole. A new picture of the same size (another
    // palette or text grid) is compared everywhere with the one shown.
    const bool fresh = !samepicture();
    const bool all = fresh || epoch != g.epoch;
    if (!all && g.changed.empty())
        return;
    // A whole picture is thousands of bytes: room for some at once, rather
    // than the string grown through every size on the way.
    if (all)
        out.reserve(out.size() + 2048);
    if (fresh) {
        // The terminal around the picture is black, as the PC's screen was.
        out += "\x1b[0m";
        sgrfg = sgrbg = -1;
        const long black = sgrcolour(0x000000, depth());  // the PC's black, in the terminal's colour depth
        colour(black, black, true, out);
        out += "\x1b[H\x1b[2J";
        clearbg = black;
        currow = curcol = 0;  // ED leaves the cursor at home
        if (kind == gk_kitty)
            out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    }
    if (kind == gk_sixel)
        rendersixel(out, fresh, all);
    else if (kind == gk_kitty)
        renderkitty(out, fresh, all);
    else
        rendersymbols(out, fresh, all);
    grtakechanged();
    known = true;
    epoch = g.epoch;
    knownrows = rows;
    knowncols = cols;
    knownmode = g.mode;
    knownkind = kind;
    knowncellw = cellw;
    knowncellh = cellh;
}

std::vector<grrect> termgfx::differing(bool all) const
{
    const auto& g = graph();
    const std::array<uint32_t, 16> pal = palettergb();
    std::array<bool, 16> recoloured{};
    bool anyrecoloured = false;
    for (int i = 0; i < 16; ++i) {
        recoloured[i] = pal[i] != shownpal[i];
        anyrecoloured = anyrecoloured || recoloured[i];
    }
    std::vector<grrect> areas = g.changed;
    if (all || anyrecoloured || shown.size() != g.fb.size())
        areas.assign(1, grrect{0, 0, g.w - 1, g.h - 1});
    // In each area, the extent of the differing pixels in each band of 16
    // pixel rows; bands next to each other go as one box while it costs
    // little more than they do apart (a marker line's column, not a column
    // and a text row). Boxes that overlap go as one.
    constexpr int bandh = 16;
    const bool sized = shown.size() == g.fb.size();
    auto area = [](const grrect& r) { return static_cast<long>(r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1); };
    std::vector<grrect> boxes;
    for (const grrect& r : areas) {
        bool open = false;  // the last box may still grow by this band
        for (int top = r.y0; top <= r.y1; top = (top / bandh + 1) * bandh) {
            const int bottom = std::min(r.y1, (top / bandh + 1) * bandh - 1);
            grrect band{g.w, g.h, -1, -1};
            for (int y = top; y <= bottom; ++y) {
                const uint8_t* now = &g.fb[static_cast<size_t>(y) * g.w];
                const uint8_t* was = sized ? &shown[static_cast<size_t>(y) * g.w] : nullptr;
                auto differs = [&](int x) { return !was || now[x] != was[x] || recoloured[now[x] & 15]; };
                if (was && !anyrecoloured &&
                    std::memcmp(now + r.x0, was + r.x0, static_cast<size_t>(r.x1 - r.x0 + 1)) == 0)
                    continue;
                int x0 = r.x0, x1 = r.x1;
                while (x0 <= x1 && !differs(x0))
                    ++x0;
                if (x0 > x1)
                    continue;
                while (!differs(x1))
                    --x1;
                band = grrect{std::min(band.x0, x0), std::min(band.y0, y), std::max(band.x1, x1), y};
            }
            if (band.empty()) {
                open = false;
                continue;
            }
            if (open) {
                grrect& last = boxes.back();
                const grrect both{std::min(last.x0, band.x0), last.y0, std::max(last.x1, band.x1), band.y1};
                if (area(both) <= area(last) + area(band) + 8 * bandh) {
                    last = both;
                    continue;
                }
            }
            boxes.push_back(band);
            open = true;
        }
    }
    for (size_t i = 0; i < boxes.size(); ++i)
        for (size_t j = i + 1; j < boxes.size(); ++j) {
            grrect& a = boxes[i];
            const grrect& b = boxes[j];
            if (a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1) {
                a = grrect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                           std::max(a.y1, b.y1)};
                boxes.erase(boxes.begin() + static_cast<long>(j));
                j = i;
            }
        }
    return boxes;
}

void termgfx::takeshown(const std::vector<grrect>& boxes)
{
    const auto& g = graph();
    if (shown.size() != g.fb.size())
        shown.assign(g.fb.begin(), g.fb.end());
    for (const grrect& b : boxes)
        for (int y = b.y0; y <= b.y1; ++y) {
            const size_t at = static_cast<size_t>(y) * g.w + b.x0;
            std::memcpy(&shown[at], &g.fb[at], static_cast<size_t>(b.x1 - b.x0 + 1));
        }
    shownpal = palettergb();
}

void termgfx::leave(std::string& out)
{
    // The picture erased: kitty's image deleted, sixels and symbols cleared.
    // What comes next sets its own colours and cursor (the text screen
    // draws itself whole, giving the terminal back resets them).
    if (kind == gk_kitty)
        out += "\x1b_Ga=d,d=I,i=7,q=2\x1b\\";
    out += "\x1b[2J";
    known = false;
}

}  // namespace plat::detail
