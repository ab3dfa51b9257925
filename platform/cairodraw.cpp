// The module qmxdraw.so: a picture of lines and texts drawn with cairo,
// anti-aliased, into a PNG (written by libpng), an SVG or a PDF held in
// memory. Each path of the picture is stroked once, so that it stays one
// path of the SVG.
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/drawing.h"

namespace {

cairo_status_t appendbytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

void appendpng(png_structp p, png_bytep data, png_size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
}

void flushpng(png_structp) {}

// An RGB24 image surface as an 8-bit RGB PNG. Its rows are filtered by their
// left neighbour alone: a picture of lines on white is mostly flat colour,
// which that filter and zlib's run lengths take about as well as libpng's
// search of every filter does, in a third of its time. False when libpng
// failed.
bool pngbytes(cairo_surface_t* surface, std::string& bytes)
{
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* const data = cairo_image_surface_get_data(surface);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = p ? png_create_info_struct(p) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&p, nullptr);
        return false;
    }
    std::vector<png_byte> row(static_cast<size_t>(w) * 3);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        return false;
    }
    png_set_write_fn(p, &bytes, appendpng, flushpng);
    png_set_IHDR(p, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(p, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_strategy(p, Z_RLE);
    png_write_info(p, info);
    for (int y = 0; y < h; ++y) {
        // A pixel of RGB24 is a native 32-bit word: 0x00RRGGBB.
        const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < w; ++x) {
            row[3 * x] = static_cast<png_byte>(px[x] >> 16);
            row[3 * x + 1] = static_cast<png_byte>(px[x] >> 8);
            row[3 * x + 2] = static_cast<png_byte>(px[x]);
        }
        png_write_row(p, row.data());
    }
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

void drawtext(cairo_t* cr, const plat::drawshape& s)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           s.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, s.size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.text.c_str(), &e);
    cairo_save(cr);
    cairo_translate(cr, s.x, s.y);
    cairo_rotate(cr, -s.angle);
    cairo_move_to(cr, -s.xalign * e.x_advance, 0);
    cairo_show_text(cr, s.text.c_str());
    cairo_restore(cr);
}

void drawpath(cairo_t* cr, const plat::drawshape& s)
{
    cairo_save(cr);
    if (s.clipped) {
        cairo_rectangle(cr, s.clip[0], s.clip[1], s.clip[2] - s.clip[0], s.clip[3] - s.clip[1]);
        cairo_clip(cr);
    }
    size_t next = 0;
    for (size_t i = 0; 2 * i + 1 < s.xy.size(); ++i) {
        const double x = s.xy[2 * i], y = s.xy[2 * i + 1];
        if (next < s.starts.size() && s.starts[next] == i) {
            cairo_move_to(cr, x, y);
            ++next;
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    cairo_set_line_width(cr, s.width);
    cairo_set_line_cap(cr, s.round ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, s.round ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
    cairo_restore(cr);
}

}  // namespace

extern "C" int qmxdraw_render(const plat::drawing& d, int format, std::string& bytes, std::string& why)
{
    cairo_surface_t* surface = nullptr;
    if (format == plat::drawsvg)
        surface = cairo_svg_surface_create_for_stream(appendbytes, &bytes, d.width, d.height);
    else if (format == plat::drawpdf)
        surface = cairo_pdf_surface_create_for_stream(appendbytes, &bytes, d.width, d.height);
    else
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, d.width, d.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, d.background.r, d.background.g, d.background.b);
    cairo_paint(cr);
    for (const plat::drawshape& s : d.shapes) {
        cairo_set_source_rgb(cr, s.colour.r, s.colour.g, s.colour.b);
        if (s.istext)
            drawtext(cr, s);
        else
            drawpath(cr, s);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format != plat::drawsvg && format != plat::drawpdf &&
        !pngbytes(surface, bytes))
        status = CAIRO_STATUS_WRITE_ERROR;
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS)
        status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        bytes.clear();
        why = cairo_status_to_string(status);
        return 2;
    }
    return 0;
}
