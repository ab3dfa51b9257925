// The vector drawing commands of grdraw: a small interpreter of moves,
// pen prefixes, colour, scale and fill, in screen pixels from the last point
// drawn; colour and scale live in the graphics state from call to call.
#include <algorithm>
#include <cctype>
#include <string_view>

#include "platform/graphics_impl.h"

namespace plat {

using namespace detail;

// Scans the string once with the index i, which the lambdas share: each turn takes one letter, and
// the letter's case then reads its own numbers through number. Every move ends in the lambda move,
// which draws and stores the new last point. Without graphics on, it returns before touching the
// state.
void grdraw(std::string_view cmds)
{
    if (!graphicson())
        return;
    auto& g = graph();
    size_t i = 0;
    // Blanks and semicolons may stand before a letter or a number, but not between a sign and its
    // digits.
    auto skip = [&] {
        while (i < cmds.size() && (cmds[i] == ' ' || cmds[i] == ';'))
            ++i;
    };
    // A number, with its sign; `had` tells whether there was one.
    auto number = [&](bool& had, bool& signed_) {
        skip();
        had = false;
        signed_ = false;
        long sign = 1;
        if (i < cmds.size() && (cmds[i] == '+' || cmds[i] == '-')) {
            signed_ = true;
            sign = cmds[i] == '-' ? -1 : 1;
            ++i;
        }
        long v = 0;
        while (i < cmds.size() && std::isdigit(static_cast<unsigned char>(cmds[i]))) {
            had = true;
            // Capped at 1000000 so that a long run of digits cannot overflow; the digits past the
            // cap are still consumed.
            v = std::min(v * 10 + (cmds[i] - '0'), 1000000L);
            ++i;
        }
        return sign * v;
    };
    // Both prefixes hold until the next move, even across a C, S or P in between, and are lost at
    // the end of the call. With B and N together, the move neither draws nor shifts the last
    // point.
    bool penup = false, noupdate = false;
    auto move = [&](double nx, double ny) {
        const double ox = g.lastx, oy = g.lasty;
        if (!penup) {
            painter pt;
            rawline(iround(ox), iround(oy), iround(nx), iround(ny), g.drawcolor, 0xFFFF, pt);
        }
        g.lastx = noupdate ? ox : nx;
        g.lasty = noupdate ? oy : ny;
        penup = false;
        noupdate = false;
    };
    while (i < cmds.size()) {
        skip();
        if (i >= cmds.size())
            break;
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(cmds[i++])));
        bool had = false, sgn = false;
        // Worked out anew for each letter, so an S counts from the next command on: after S8 the
        // unit is 2 and U10 goes up 20 pixels.
        const double unit = g.drawscale / 4.0;
        switch (c) {
        case 'B': penup = true; break;
        case 'N': noupdate = true; break;
        case 'U':
        case 'D':
        case 'L':
        case 'R':
        case 'E':
        case 'F':
        case 'G':
        case 'H': {
            long n = number(had, sgn);
            // A bare letter moves one unit, while an explicit 0 stays 0.
            if (!had)
                n = 1;
            const double d = n * unit;
            double dx = 0, dy = 0;
            // A diagonal goes the full d on both axes: at scale 4, E10 ends 10 right and 10 up.
            if (c == 'U' || c == 'E' || c == 'H')
                dy = -d;
            if (c == 'D' || c == 'F' || c == 'G')
                dy = d;
            if (c == 'R' || c == 'E' || c == 'F')
                dx = d;
            if (c == 'L' || c == 'G' || c == 'H')
                dx = -d;
            move(g.lastx + dx, g.lasty + dy);
            break;
        }
        case 'M': {
            const long mx = number(had, sgn);
            // The sign of x alone decides: M+10,5 is an offset and is scaled, M10,-5 is a position
            // in unscaled pixels.
            const bool relative = sgn;
            skip();
            if (i < cmds.size() && cmds[i] == ',')
                ++i;
            bool had2 = false, sgn2 = false;
            const long my = number(had2, sgn2);
            if (relative)
                move(g.lastx + mx * unit, g.lasty + my * unit);
            else
                move(static_cast<double>(mx), static_cast<double>(my));
            break;
        }
        // Only the low four bits count, so C17 sets colour 1.
        case 'C': g.drawcolor = static_cast<int>(number(had, sgn) & 15); break;
        case 'S': {
            const long s = number(had, sgn);
            g.drawscale = s > 0 ? static_cast<int>(std::min(s, 255L)) : 4;
            break;
        }
        case 'P': {
            const long f = number(had, sgn);
            skip();
            if (i < cmds.size() && cmds[i] == ',')
                ++i;
            const long b = number(had, sgn);
            const double ox = g.lastx, oy = g.lasty;
            const bool win = g.windowed;
            // The last point is already in screen pixels, so windowed is off for the fill and put
            // back afterwards.
            g.windowed = false;
            grpaint(ox, oy, static_cast<int>(f), static_cast<int>(b));
            g.windowed = win;
            break;
        }
        // Digits after such a letter land here too, one by one.
        default: break;  // an unknown letter is passed over
        }
    }
}

}  // namespace plat
