// qmxicon: the desktop icon, drawn from the start-up logo. The logo is drawn
// into the headless framebuffer, its emblem (the oval ring with the kestrel)
// is scaled down with the 640 x 350 screen's tall pixels taken into account,
// and written as a square RGBA PNG with the rest transparent.
//   qmxicon OUT.png [SIZE]
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/graphics_impl.h"
#include "settings/logo.h"

namespace {

// The emblem on the 640 x 350 screen: the oval ring round (300, 155), and
// the rectangle about it, corners included. What lies outside the ring is
// left transparent.
constexpr double cx = 300, cy = 155, rx = 281, ry = 138;
constexpr int left = 19, top = 17, right = 581, bottom = 293;

bool inemblem(int x, int y)
{
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1;
}
// A pixel of that screen is this many times as tall as it is wide on a 4:3
// display.
constexpr double pixelaspect = (480.0 / 350.0);

bool writepng(const char* path, int size, const std::vector<unsigned char>& rgba)
{
    FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    if (!info || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(p, f);
    png_set_IHDR(p, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    for (int y = 0; y < size; ++y)
        png_write_row(p, &rgba[static_cast<size_t>(y) * size * 4]);
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: qmxicon OUT.png [SIZE]\n", stderr);
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 64;
    if (size < 16 || size > 512) {
        std::fputs("qmxicon: SIZE is 16 to 512\n", stderr);
        return 2;
    }
    plat::frontstart(plat::fe_headless);
    setdefaults();
    if (!plat::grfontreason().empty()) {
        std::fprintf(stderr, "qmxicon: %s\n", plat::grfontreason().c_str());
        return 1;
    }
    kstlogo();

    // The emblem fills the width; its height keeps the shape it has on screen.
    const double w = right - left + 1, h = (bottom - top + 1) * pixelaspect;
    const double scale = size / std::max(w, h);
    const int outh = static_cast<int>(h * scale + 0.5), y0 = (size - outh) / 2;
    std::vector<unsigned char> rgba(static_cast<size_t>(size) * size * 4, 0);
    for (int oy = 0; oy < outh; ++oy) {
        for (int ox = 0; ox < size; ++ox) {
            // The box of screen pixels under this icon pixel, averaged over
            // those inside the ring; the share inside is the pixel's opacity.
            const int sx0 = left + static_cast<int>(ox / scale), sx1 = left + static_cast<int>((ox + 1) / scale);
            const int sy0 = top + static_cast<int>(oy / scale / pixelaspect);
            const int sy1 = top + static_cast<int>((oy + 1) / scale / pixelaspect);
            double r = 0, g = 0, b = 0, a = 0;
            int n = 0;
            for (int sy = sy0; sy <= std::min(sy1, bottom); ++sy)
                for (int sx = sx0; sx <= std::min(sx1, right); ++sx, ++n) {
                    const int c = plat::grpixel(sx, sy);
                    if (c < 0 || !inemblem(sx, sy))
                        continue;
                    uint8_t cr, cg, cb;
                    plat::detail::grrgb(c, cr, cg, cb);
                    r += cr;
                    g += cg;
                    b += cb;
                    a += 1;
                }
            if (n == 0 || a == 0)
                continue;
            unsigned char* px = &rgba[(static_cast<size_t>(y0 + oy) * size + ox) * 4];
            px[0] = static_cast<unsigned char>(r / a);
            px[1] = static_cast<unsigned char>(g / a);
            px[2] = static_cast<unsigned char>(b / a);
            px[3] = static_cast<unsigned char>(255 * a / n);
        }
    }
    if (!writepng(argv[1], size, rgba)) {
        std::fprintf(stderr, "qmxicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
