// The cell screen in memory: four pages of 80 x 25 cells, the cursor, the
// current colour and the palette. The front ends only read it when they
// present; nothing here touches the terminal.
#include <algorithm>

#include "platform/frontend_impl.h"
#include "platform/graphics_impl.h"
#include "platform/screen.h"

namespace plat {

namespace detail {

screenstate& screen()
{
    static constinit screenstate s;
    return s;
}

}  // namespace detail

using detail::screen;

void vidcolor(int fg, int bg)
{
    // Colours above 15 (the old blinking foregrounds) keep their low four bits.
    if (fg >= 0)
        screen().fg = static_cast<uint8_t>(fg & 15);
    if (bg >= 0)
        screen().bg = static_cast<uint8_t>(bg & 15);
}

int vidfg()
{
    return screen().fg;
}
int vidbg()
{
    return screen().bg;
}

void vidlocate(int row, int col)
{
    row = std::clamp(row, 1, screenrows);
    col = std::clamp(col, 1, screencols);
    screen().pos = (row - 1) * screencols + (col - 1);
}

int vidrow()
{
    return std::min(screen().pos / screencols, screenrows - 1) + 1;
}

int vidcol()
{
    const int pos = screen().pos;
    return pos >= detail::screencells ? screencols : pos % screencols + 1;
}

void vidprint(std::string_view text)
{
    auto& s = screen();
    auto& p = s.pages[0];
    // The bottom-right cell is the last one written: no scrolling.
    const int pos = s.pos;
    const int n = pos < detail::screencells
                      ? static_cast<int>(std::min<size_t>(text.size(), detail::screencells - pos))
                      : 0;
    const uint8_t fg = s.fg, bg = s.bg;
    bool changed = false;
    for (int k = 0; k < n; ++k) {
        const cell put{static_cast<uint8_t>(text[k]), fg, bg};
        if (p[pos + k] != put) {
            p[pos + k] = put;
            changed = true;
        }
    }
    if (changed)
        s.changed = true;
    s.pos = pos + n;
    // While a graphics mode is shown the text is drawn on the picture too.
    if (detail::graph().mode != grtextmode)
        for (int k = 0; k < n; ++k)
            detail::grtextmirror(pos + k, static_cast<uint8_t>(text[k]), s.palette[fg], s.palette[bg]);
}

void vidcls()
{
    auto& s = screen();
    s.pages[0].fill(cell{' ', s.fg, s.bg});
    s.pos = 0;
    s.changed = true;
}

void vidpcopy(int from, int to)
{
    if (from < 0 || from > 3 || to < 0 || to > 3 || from == to)
        return;
    detail::grpagecopy(from, to);
    auto& s = screen();
    if (to == 0 && s.pages[0] != s.pages[from])
        s.changed = true;
    s.pages[to] = s.pages[from];
}

void vidpalette(int index, int shown)
{
    if (index < 0 || index > 15 || shown < 0 || shown > 15)
        return;
    auto& s = screen();
    if (s.palette[index] != shown)
        s.changed = true;
    s.palette[index] = static_cast<uint8_t>(shown);
}

void vidpalreset()
{
    auto& s = screen();
    for (int i = 0; i < 16; ++i) {
        if (s.palette[i] != i)
            s.changed = true;
        s.palette[i] = static_cast<uint8_t>(i);
    }
}

int vidshown(int index)
{
    return index >= 0 && index <= 15 ? screen().palette[index] : index;
}

cell vidcell(int row, int col, int page)
{
    if (row < 1 || row > screenrows || col < 1 || col > screencols || page < 0 || page > 3)
        return cell{};
    return screen().pages[page][(row - 1) * screencols + (col - 1)];
}

std::string vidtext(int row, int page)
{
    std::string text;
    if (row < 1 || row > screenrows || page < 0 || page > 3)
        return text;
    text.reserve(screencols);
    for (int c = 0; c < screencols; ++c)
        text += static_cast<char>(screen().pages[page][(row - 1) * screencols + c].ch);
    return text;
}

int vidlines()
{
    return detail::current().lines();
}

void vidbeep()
{
    screen().bell = true;
}

}  // namespace plat
