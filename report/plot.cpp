// The report plot: the graph screen's plot arrays and view scaling (graph/)
// drawn with cairo, anti-aliased, on white: the file's title and date with the
// drift used above, a light grid on the graph's even ticks, numbered axes with
// their titles and units, and the curve as one path.
#include "report/plot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/csv.h"
#include "data/table.h"
#include "graph/adapter.h"
#include "graph/scale.h"
#include "graph/textrows.h"
#include "ui/numtext.h"

namespace {

// More grid lines than this on an axis only come from values at the limits
// of double precision: that axis gets none.
constexpr double maxlines = 400;

// Sizes grow with the picture: 1 for a side of 600.
double sizefactor(int width, int height)
{
    return std::clamp(std::min(width, height) / 600.0, 0.5, 4.0);
}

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

// The picture of an RGB24 image surface as an 8-bit RGB PNG. Its rows are
// filtered by their left neighbour alone: a report plot is mostly flat
// colour, which that filter and zlib's run lengths take as well as libpng's
// search of every filter does, in a fraction of its time. False when libpng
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

void grey(cairo_t* cr, double level)
{
    cairo_set_source_rgb(cr, level, level, level);
}

// Text with its reference point at (x, y): xalign 0 left, 0.5 centre, 1
// right; the baseline at y.
void label(cairo_t* cr, double x, double y, const std::string& text, double xalign)
{
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    cairo_move_to(cr, x - xalign * e.x_advance, y);
    cairo_show_text(cr, text.c_str());
}

// A grid value as text, with the decimals its spacing needs; large values
// with as many significant digits as tell them apart.
std::string gridtext(double v, double spacing, double largest)
{
    char buf[64];
    if (std::fabs(v) < spacing * 1e-6)
        v = 0;
    if (largest >= 1e7 && spacing >= 1) {
        const int digits = static_cast<int>(std::floor(std::log10(largest)) - std::floor(std::log10(spacing))) + 1;
        std::snprintf(buf, sizeof buf, "%.*g", std::clamp(digits, 1, 17), v);
    } else {
        const int decimals = spacing >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(spacing) - 1e-9));
        std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 17), v);
    }
    return buf;
}

// The grid values of one axis: the graph's even ticks (twice its step)
// inside lo..hi; none for a step of 0 or too many lines.
bool gridrange(double step, double lo, double hi, double& first, double& count)
{
    if (!(step > 0))
        return false;
    const double spacing = 2 * step;
    first = std::ceil(lo / spacing);
    count = std::floor(hi / spacing) - first;
    return count >= 0 && count <= maxlines;
}

// A line across the plot area at a device position, on the pixel grid so
// that a one-pixel line stays sharp.
double sharp(double v)
{
    return std::floor(v) + 0.5;
}

void drawgrid(cairo_t* cr, const plotarea& a, double k)
{
    const double xstep = axisstep(xrange), ystep = axisstep(yrange);
    const double xlargest = std::max(std::fabs(wleft), std::fabs(wright));
    const double ylargest = std::max(std::fabs(wbottom), std::fabs(wtop));
    double xfirstline = 0, xcount = -1, yfirstline = 0, ycount = -1;
    if (!gridrange(xstep, wleft, wright, xfirstline, xcount))
        xcount = -1;
    if (!gridrange(ystep, wbottom, wtop, yfirstline, ycount))
        ycount = -1;

    // The grid as one path, then its values beside the plot area.
    for (int i = 0; i <= static_cast<int>(xcount); ++i) {
        const double x = sharp(reportx(a, (xfirstline + i) * 2 * xstep));
        cairo_move_to(cr, x, a.top);
        cairo_line_to(cr, x, a.bottom);
    }
    for (int i = 0; i <= static_cast<int>(ycount); ++i) {
        const double y = sharp(reporty(a, (yfirstline + i) * 2 * ystep));
        cairo_move_to(cr, a.left, y);
        cairo_line_to(cr, a.right, y);
    }
    grey(cr, 0.87);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    grey(cr, 0.13);
    cairo_set_font_size(cr, 11 * k);
    for (int i = 0; i <= static_cast<int>(xcount); ++i) {
        const double v = (xfirstline + i) * 2 * xstep;
        label(cr, sharp(reportx(a, v)), a.bottom + 16 * k, gridtext(v, 2 * xstep, xlargest), 0.5);
    }
    for (int i = 0; i <= static_cast<int>(ycount); ++i) {
        const double v = (yfirstline + i) * 2 * ystep;
        label(cr, a.left - 6 * k, sharp(reporty(a, v)) + 4 * k, gridtext(v, 2 * ystep, ylargest), 1);
    }
    // The zero line, where the values cross zero, as the graph's axis.
    if (wbottom < 0 && wtop > 0) {
        const double y = sharp(reporty(a, 0));
        grey(cr, 0.55);
        cairo_move_to(cr, a.left, y);
        cairo_line_to(cr, a.right, y);
        cairo_stroke(cr);
    }
}

// The curve from firstpt to lastpt as one path, each value clamped three
// ranges beyond the view as the graph screen clamps it.
void drawcurve(cairo_t* cr, const plotarea& a, double k)
{
    const double low = ymin - 3 * yrange, high = ymax + 3 * yrange;
    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.right - a.left, a.bottom - a.top);
    cairo_clip(cr);
    int r = 0, g = 0, b = 0;
    curvergb(r, g, b);
    cairo_set_source_rgb(cr, r / 255.0, g / 255.0, b / 255.0);
    cairo_set_line_width(cr, 1.5 * k);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int32_t i = firstpt; i <= lastpt; ++i) {
        const double x = reportx(a, plotx[static_cast<size_t>(i)]);
        const double y = reporty(a, std::clamp(ploty[static_cast<size_t>(i)], low, high));
        if (i == firstpt)
            cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y);  // a lone point is still seen, as a dot
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

// The titles: the data's name and quantity, then the date of the acquisition,
// the drift subtracted and the points shown; the two axis titles.
void drawtitles(cairo_t* cr, const plotarea& a, int height, double k)
{
    const int ch = curvesel <= 2 ? 1 : 2;
    const bool cumulated = curvesel == 2 || curvesel == 4;
    const std::string quantity =
        std::string("Channel ") + (ch == 1 ? "A" : "B") + (cumulated ? ", cumulated value" : ", individual value");
    std::string name, unit;
    csvabscissa(name, unit);
    const std::string shownunit = unit == "us" ? "\u00b5s" : unit == "pls" ? "pulses" : unit;
    const std::string driftunit = abscissakind == 2 ? "10\u207b\u2078 V\u00b7s/pulse" : "10\u207b\u2078 V\u00b7s/s";

    grey(cr, 0.08);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 15 * k);
    label(cr, a.left, 24 * k, datatitle + " \u2014 " + quantity + "s", 0);

    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11.5 * k);
    std::string line;
    if (const std::string when = acquiredtext(header[1]); !when.empty())
        line = "acquired " + when + "    ";
    line += "drift " + csvnumber(drift[ch] * driftpersecond()) + " \u00d7 " + driftunit + " subtracted    ";
    line += std::to_string(lastpt - firstpt + 1) + " points";
    grey(cr, 0.25);
    label(cr, a.left, 44 * k, line, 0);

    grey(cr, 0.08);
    cairo_set_font_size(cr, 12 * k);
    label(cr, (a.left + a.right) / 2, height - 14 * k, name + " [" + shownunit + "]", 0.5);
    cairo_save(cr);
    cairo_translate(cr, 20 * k, (a.top + a.bottom) / 2);
    cairo_rotate(cr, -M_PI / 2);
    label(cr, 0, 0, quantity + " [10\u207b\u2078 V\u00b7s]", 0.5);
    cairo_restore(cr);
}

void drawplot(cairo_t* cr, int width, int height)
{
    const double k = sizefactor(width, height);
    const plotarea a = reportarea(width, height);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    drawgrid(cr, a, k);
    drawcurve(cr, a, k);
    grey(cr, 0.25);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, sharp(a.left), sharp(a.top), std::round(a.right - a.left), std::round(a.bottom - a.top));
    cairo_stroke(cr);
    drawtitles(cr, a, height, k);
}

}  // namespace

void curvergb(int& red, int& green, int& blue)
{
    // 6-bit intensities, red + 256 green + 65536 blue.
    const int32_t rgb = graphpalette[static_cast<size_t>(16 + 12)];
    red = (rgb & 63) * 255 / 63;
    green = (rgb >> 8 & 63) * 255 / 63;
    blue = (rgb >> 16 & 63) * 255 / 63;
}

plotarea reportarea(int width, int height)
{
    const double k = sizefactor(width, height);
    return {std::round(86 * k), std::round(60 * k), std::round(width - 24 * k), std::round(height - 58 * k)};
}

double reportx(const plotarea& area, double x)
{
    return area.left + (x - wleft) / (wright - wleft) * (area.right - area.left);
}

double reporty(const plotarea& area, double y)
{
    return area.bottom - (y - wbottom) / (wtop - wbottom) * (area.bottom - area.top);
}

int reportplot(int format, int width, int height, std::string& bytes, std::string& why)
{
    procname = "reportplot";
    bytes.clear();
    why.clear();
    const int32_t n = std::min(roundint(pointcount), tablelast());
    if (n <= 0) {
        why = "No data";
        return 1;
    }
    graphtables();
    buildplot(n);
    procname = "reportplot";
    if (!plottable()) {
        why = "Values too large to be plotted";
        return 1;
    }
    curvetype = curvesel == 1 || curvesel == 3 ? "IY" : "CY";
    firstpt = 0;
    lastpt = plotcount;
    viewscale();

    cairo_surface_t* surface = nullptr;
    if (format == plotsvg)
        surface = cairo_svg_surface_create_for_stream(appendbytes, &bytes, width, height);
    else if (format == plotpdf)
        surface = cairo_pdf_surface_create_for_stream(appendbytes, &bytes, width, height);
    else
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    drawplot(cr, width, height);
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS && format != plotsvg && format != plotpdf && !pngbytes(surface, bytes))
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
