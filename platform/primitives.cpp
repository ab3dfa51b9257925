// The drawing primitives on the framebuffer: lines with a 16-bit pattern
// clipped to the viewport, boxes, circle and ellipse arcs with the mode's
// aspect, and rectangles of pixels taken with grget and put back by
// exclusive-or with grput.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/graphics_impl.h"

namespace plat {

namespace detail {

namespace {

// The step range [lo, hi] of a line of n steps from (x1, y1) whose pixels
// can fall inside the viewport (Liang-Barsky on the ideal segment, one pixel
// of slack); false when none can.
bool linesteps(long x1, long y1, long x2, long y2, long n, long& lo, long& hi)
{
    const auto& g = graph();
    double t0 = 0, t1 = 1;
    const double dx = static_cast<double>(x2 - x1), dy = static_cast<double>(y2 - y1);
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x1 - (g.vx1 - 1.0), (g.vx2 + 1.0) - x1, y1 - (g.vy1 - 1.0), (g.vy2 + 1.0) - y1};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    if (t0 > t1)
        return false;
    lo = std::max(0L, static_cast<long>(std::floor(t0 * n)) - 1);
    hi = std::min(n, static_cast<long>(std::ceil(t1 * n)) + 1);
    return lo <= hi;
}

}  // namespace

// A line between screen pixels. Step i along the longer axis puts the other
// coordinate at the nearest pixel of the ideal line, round((2 i |minor| + n) /
// 2n) rounded down, kept as a quotient and a remainder from one step to the
// next; pattern bit 15 - i % 16 says whether step i draws. Only the steps the
// clip can reach are walked, the pixels are tested against the viewport only
// when an end lies outside it, and the line's box is marked once.
void rawline(long x1, long y1, long x2, long y2, int color, int pattern, painter& pt)
{
    detail::graphstate& g = pt.g;
    const long dx = x2 - x1, dy = y2 - y1;
    const long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const long n = std::max(adx, ady);
    const bool inside = x1 >= g.vx1 && x1 <= g.vx2 && y1 >= g.vy1 && y1 <= g.vy2 && x2 >= g.vx1 &&
                        x2 <= g.vx2 && y2 >= g.vy1 && y2 <= g.vy2;
    const unsigned pat = static_cast<unsigned>(pattern) & 0xFFFFu;
    if (inside && pat == 0xFFFFu && (dx == 0 || dy == 0)) {
        // Solid along a row or a column (a frame, a box, an axis): every
        // pixel between the ends, at once.
        const uint8_t c = static_cast<uint8_t>(color & 15);
        const long xa = std::min(x1, x2), xb = std::max(x1, x2), ya = std::min(y1, y2), yb = std::max(y1, y2);
        uint8_t* fb = g.fb.data();
        if (dy == 0)
            std::memset(fb + y1 * g.w + xa, c, static_cast<size_t>(xb - xa + 1));
        else
            for (long y = ya; y <= yb; ++y)
                fb[y * g.w + x1] = c;
        pt.touch(xa, ya);
        pt.touch(xb, yb);
        return;
    }
    long lo = 0, hi = n;
    if (!inside && !linesteps(x1, y1, x2, y2, n, lo, hi))
        return;
    const bool xmajor = adx >= ady;
    const long am = xmajor ? ady : adx;
    const long msign = (xmajor ? dx : dy) < 0 ? -1 : 1, nsign = (xmajor ? dy : dx) < 0 ? -1 : 1;
    const long w = g.w;
    const long twon = 2 * n, twoam = 2 * am;
    long q = 0, r = 0;  // (2 lo am + n) = q 2n + r
    if (n > 0) {
        const long long num = 2LL * lo * am + n;
        q = static_cast<long>(num / twon);
        r = static_cast<long>(num % twon);
    }
    long a = lo * msign, off = q * nsign;
    const uint8_t c = static_cast<uint8_t>(color & 15);
    uint8_t* fb = g.fb.data();
    unsigned bit = 15u - static_cast<unsigned>(lo % 16);
    long fx = 0, fy = 0, lx = 0, ly = 0;
    bool any = false;
    for (long i = lo; i <= hi; ++i) {
        if ((pat >> bit) & 1u) {
            const long x = xmajor ? x1 + a : x1 + off, y = xmajor ? y1 + off : y1 + a;
            if (inside || (x >= g.vx1 && x <= g.vx2 && y >= g.vy1 && y <= g.vy2)) {
                fb[y * w + x] = c;
                if (!any) {
                    fx = x;
                    fy = y;
                    any = true;
                }
                lx = x;
                ly = y;
            }
        }
        bit = (bit - 1u) & 15u;
        a += msign;
        r += twoam;
        if (r >= twon) {
            r -= twon;
            off += nsign;
        }
    }
    if (any) {
        // Both coordinates move one way along a line: its ends hold the box.
        pt.touch(std::min(fx, lx), std::min(fy, ly));
        pt.touch(std::max(fx, lx), std::max(fy, ly));
    }
}

}  // namespace detail

using namespace detail;

namespace {
constexpr double twopi = 6.283185307179586;
}  // namespace

void grline(double x1, double y1, double x2, double y2, int color, int pattern)
{
    const auto& g = graph();
    if (g.mode == grtextmode)
        return;
    const double px1 = physxd(x1, g), py1 = physyd(y1, g), px2 = physxd(x2, g), py2 = physyd(y2, g);
    painter pt;
    rawline(iround(px1), iround(py1), iround(px2), iround(py2), color, pattern & 0xFFFF, pt);
    pt.g.lastx = px2;
    pt.g.lasty = py2;
}

void grbox(double x1, double y1, double x2, double y2, int color, bool filled)
{
    if (!graphicson())
        return;
    long a = iround(physxd(x1)), b = iround(physyd(y1)), c = iround(physxd(x2)), d = iround(physyd(y2));
    if (a > c)
        std::swap(a, c);
    if (b > d)
        std::swap(b, d);
    const auto& g = graph();
    painter pt;
    if (filled) {
        for (long y = std::max<long>(b, g.vy1); y <= std::min<long>(d, g.vy2); ++y)
            for (long x = std::max<long>(a, g.vx1); x <= std::min<long>(c, g.vx2); ++x)
                pt.set(x, y, color);
    } else {
        rawline(a, b, c, b, color, 0xFFFF, pt);
        rawline(a, d, c, d, color, 0xFFFF, pt);
        rawline(a, b, a, d, color, 0xFFFF, pt);
        rawline(c, b, c, d, color, 0xFFFF, pt);
    }
    graph().lastx = static_cast<double>(c);
    graph().lasty = static_cast<double>(d);
}

void grcircle(double x, double y, double r, int color, double start, double end, double aspect)
{
    if (!graphicson())
        return;
    auto& g = graph();
    if (aspect < 0)
        aspect = g.mode == grega ? 350.0 / 640.0 * 4.0 / 3.0 : 1.0;
    double scale = 1;
    if (g.windowed && g.wr != g.wl)
        scale = std::fabs((g.vx2 - g.vx1) / (g.wr - g.wl));
    r = std::fabs(r) * scale;
    if (!(r == r) || r > 1e5)
        return;
    const double rx = aspect <= 1 ? r : r / aspect;
    const double ry = aspect <= 1 ? r * aspect : r;
    const double cxd = physxd(x), cyd = physyd(y);
    const long cx = iround(cxd), cy = iround(cyd);
    // Negative angles draw a radius to that end of the arc as well.
    const bool radstart = start < 0, radend = end < 0;
    start = std::fmod(std::fabs(start), twopi + 1e-9);
    end = std::fmod(std::fabs(end), twopi + 1e-9);
    const bool full = std::fabs(std::fabs(end - start) - twopi) < 1e-9;
    auto inarc = [&](double a) {
        if (full)
            return true;
        constexpr double eps = 1e-9;
        if (start <= end)
            return a >= start - eps && a <= end + eps;
        return a >= start - eps || a <= end + eps;  // the arc passes through angle 0
    };
    painter pt;
    auto plot = [&](long dx, long dy) {  // dy upwards
        if (full) {
            pt.set(cx + dx, cy - dy, color);
            return;
        }
        double a = std::atan2(ry > 0 ? dy / ry : 0.0, rx > 0 ? dx / rx : 0.0);
        if (a < 0)
            a += twopi;
        // The points on the axes belong to both angles they stand for.
        if (dy == 0 && dx > 0 && !full && inarc(twopi)) {
            pt.set(cx + dx, cy - dy, color);
            return;
        }
        if (inarc(a))
            pt.set(cx + dx, cy - dy, color);
    };
    // Each quadrant's outline: one pixel per column and one per row, so that
    // steep and flat parts both stay connected.
    const long irx = iround(rx), iry = iround(ry);
    std::vector<std::pair<long, long>> quarter;
    quarter.reserve(static_cast<size_t>(irx + iry + 2));
    for (long i = 0; i <= irx; ++i) {
        const double t = rx > 0 ? std::min(1.0, i / rx) : 1.0;
        quarter.emplace_back(i, static_cast<long>(ry * std::sqrt(1 - t * t) + 0.5));
    }
    for (long j = 0; j <= iry; ++j) {
        const double t = ry > 0 ? std::min(1.0, j / ry) : 1.0;
        quarter.emplace_back(static_cast<long>(rx * std::sqrt(1 - t * t) + 0.5), j);
    }
    // A quadrant wholly inside the arc is drawn without the angle of each
    // point, one wholly outside not looked at: a point's angle lies within
    // its quadrant's, its ends included.
    for (int q = 0; q < 4; ++q) {
        const long sx = (q == 0 || q == 3) ? 1 : -1, sy = (q < 2) ? 1 : -1;
        const double lo = q * twopi / 4, hi = (q + 1) * twopi / 4;
        constexpr double eps = 1e-9;
        bool inside = full, outside = false, touching = false;
        if (!full && start <= end) {
            inside = lo >= start - eps && hi <= end + eps;
            outside = hi < start - eps || lo > end + eps;
            touching = hi <= start + eps || lo >= end - eps;
        } else if (!full) {
            inside = lo >= start - eps || hi <= end + eps;
            outside = lo > end + eps && hi < start - eps;
            touching = hi <= start + eps && lo >= end - eps;
        }
        if (outside)
            continue;
        // A quadrant the arc only touches at one of its ends (the next of a
        // quarter arc) can share with it only the points on its axes: any
        // other point's angle is farther inside the quadrant than the
        // tolerance.
        for (const auto& [dx, dy] : quarter) {
            if (inside)
                pt.set(cx + sx * dx, cy - sy * dy, color);
            else if (!touching || dx == 0 || dy == 0)
                plot(sx * dx, sy * dy);
        }
    }
    auto radius = [&](double a) {
        rawline(cx, cy, cx + iround(rx * std::cos(a)), cy - iround(ry * std::sin(a)), color, 0xFFFF, pt);
    };
    if (radstart)
        radius(start);
    if (radend)
        radius(end);
    g.lastx = cxd;
    g.lasty = cyd;
}

grimage grget(double x1, double y1, double x2, double y2)
{
    grimage img;
    if (!graphicson())
        return img;
    const auto& g = graph();
    long a = iround(physxd(x1)), b = iround(physyd(y1)), c = iround(physxd(x2)), d = iround(physyd(y2));
    if (a > c)
        std::swap(a, c);
    if (b > d)
        std::swap(b, d);
    if (c - a >= 4096 || d - b >= 4096)
        return img;
    img.w = static_cast<int>(c - a + 1);
    img.h = static_cast<int>(d - b + 1);
    img.px.assign(static_cast<size_t>(img.w) * img.h, 0);
    for (long y = b; y <= d; ++y)
        for (long x = a; x <= c; ++x)
            if (x >= 0 && x < g.w && y >= 0 && y < g.h)
                img.px[static_cast<size_t>(y - b) * img.w + (x - a)] = g.fb[static_cast<size_t>(y) * g.w + x];
    return img;
}

void grput(double x, double y, const grimage& img, grputmode mode)
{
    if (!graphicson() || img.w <= 0 || img.h <= 0 || img.px.size() < static_cast<size_t>(img.w) * img.h)
        return;
    auto& g = graph();
    const long left = iround(physxd(x));
    const long top = g.windowed ? iround(physyd(y)) - img.h + 1 : iround(physyd(y));
    painter pt;
    for (long j = 0; j < img.h; ++j) {
        const long py = top + j;
        if (py < g.vy1 || py > g.vy2)
            continue;
        for (long i = 0; i < img.w; ++i) {
            const long px = left + i;
            if (px < g.vx1 || px > g.vx2)
                continue;
            uint8_t& p = g.fb[static_cast<size_t>(py) * g.w + px];
            const uint8_t v = img.px[static_cast<size_t>(j) * img.w + i];
            p = mode == grxor ? static_cast<uint8_t>((p ^ v) & 15) : v;
            pt.touch(px, py);
        }
    }
}

}  // namespace plat
