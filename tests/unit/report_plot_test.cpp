// The report plot at its pixels: the curve through the points where the
// graph's scaling puts them, the frame, the grid on the graph's even ticks
// and numbers beside them; the SVG accepted by xmllint with the curve as one
// path; the PDF rendered by pdftoppm. Real files of a temporary folder, the
// renderer module of the build.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/datafile.h"
#include "graph/scale.h"
#include "platform/drawing.h"
#include "report/plot.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(__FILE__).parent_path() / "datafiles";

std::string readfile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

// A PNG's pixels, read back by libpng.
struct picture {
    std::vector<unsigned char> px;  // red, green, blue by rows
    int width = 0, height = 0;
    bool read(const fs::path& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return false;
        image.format = PNG_FORMAT_RGB;
        px.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr))
            return false;
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        return true;
    }
    // Red, green, blue of pixel (x, y), each 0..255.
    void rgb(int x, int y, int& r, int& g, int& b) const
    {
        const size_t at = (static_cast<size_t>(y) * width + x) * 3;
        r = px[at];
        g = px[at + 1];
        b = px[at + 2];
    }
    // The curve's red within `reach` pixels of (x, y).
    bool curvenear(double x, double y, int reach) const
    {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int cx = static_cast<int>(std::lround(x)) + dx,
                          cy = static_cast<int>(std::lround(y)) + dy;
                if (cx < 0 || cy < 0 || cx >= width || cy >= height)
                    continue;
                int r = 0, g = 0, b = 0;
                rgb(cx, cy, r, g, b);
                if (r > 180 && g < 90 && b < 130)
                    return true;
            }
        return false;
    }
    // Dark pixels (text) in the rectangle.
    int ink(int x1, int y1, int x2, int y2) const
    {
        int n = 0;
        for (int y = std::max(y1, 0); y <= std::min(y2, height - 1); ++y)
            for (int x = std::max(x1, 0); x <= std::min(x2, width - 1); ++x) {
                int r = 0, g = 0, b = 0;
                rgb(x, y, r, g, b);
                n += r < 100 && g < 100 && b < 100;
            }
        return n;
    }
};

class ReportPlot : public ::testing::Test {
  protected:
    scratch::folder tmp{"report"};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        setdefaults();
        plat::drawmodule(QMXDRAW_PATH);
    }
    void load(const std::string& name)
    {
        std::string why;
        ASSERT_EQ(readdatafile((fixtures / name).string(), why), 0) << why;
        datatitle = name;
    }
    // The plot of curve sel as a file of the folder.
    fs::path draw(int sel, int format, int width, int height, const std::string& name)
    {
        curvesel = static_cast<int16_t>(sel);
        std::string bytes, why;
        EXPECT_EQ(reportplot(format, width, height, bytes, why), 0) << why;
        writefile(dir / name, bytes);
        return dir / name;
    }
    static bool tool(const char* name)
    {
        if (std::system((std::string("command -v ") + name + " > /dev/null").c_str()) == 0)
            return true;
        if (std::getenv("CI") != nullptr)
            ADD_FAILURE() << name << " is missing";
        return false;
    }
};

TEST_F(ReportPlot, CurveGridAndNumbersAtTheirPixels)
{
    struct curvecase {
        const char* file;
        int sel;
        int width, height;
    };
    for (const curvecase& c : {curvecase{"BOTH.DAT", 2, 960, 600}, curvecase{"BOTH.DAT", 3, 640, 480},
                               curvecase{"BONLY.DAT", 4, 1200, 700}, curvecase{"FAST.DAT", 1, 960, 600}}) {
        SCOPED_TRACE(std::string(c.file) + " curve " + std::to_string(c.sel));
        setdefaults();
        load(c.file);
        picture pic;
        ASSERT_TRUE(pic.read(draw(c.sel, plotpng, c.width, c.height, "plot.png")));
        EXPECT_EQ(pic.width, c.width);
        EXPECT_EQ(pic.height, c.height);
        const plotarea a = reportarea(c.width, c.height);
        const bool indiv = c.sel == 1 || c.sel == 3;
        // The points the graph screen opens with: an individual curve from
        // point 1, a cumulated one from 0.
        EXPECT_EQ(firstpt, indiv ? 1 : 0);
        EXPECT_EQ(lastpt, plotcount);
        for (int32_t i = firstpt; i <= lastpt; ++i) {
            const double x = reportx(a, plotx[i]), y = reporty(a, ploty[i]);
            EXPECT_TRUE(x > a.left && x < a.right && y > a.top && y < a.bottom) << i;
            EXPECT_TRUE(pic.curvenear(x, y, 2)) << "point " << i << " at " << x << "," << y;
            if (i > firstpt) {  // and the line between two points
                EXPECT_TRUE(
                    pic.curvenear((x + reportx(a, plotx[i - 1])) / 2, (y + reporty(a, ploty[i - 1])) / 2, 2))
                    << "segment to " << i;
            }
        }
        // An individual curve never shows point 0: nothing red at (x0, y0)
        // away from the first segment's end.
        if (indiv && std::fabs(reportx(a, plotx[0]) - reportx(a, plotx[1])) > 10) {
            EXPECT_FALSE(pic.curvenear(reportx(a, plotx[0]), reporty(a, 0), 1));
        }

        // The frame, dark, around the plot area.
        int r = 0, g = 0, b = 0;
        pic.rgb(static_cast<int>(a.left), static_cast<int>((a.top + a.bottom) / 2), r, g, b);
        EXPECT_LT(r, 100);
        // Vertical grid lines, light grey, on the graph's even ticks with a
        // number under each.
        const double spacing = 2 * axisstep(xrange);
        ASSERT_GT(spacing, 0);
        int lines = 0;
        for (double v = std::ceil(wleft / spacing) * spacing; v <= wright; v += spacing) {
            const int x = static_cast<int>(std::floor(reportx(a, v)));
            const int y = static_cast<int>(a.top + 3);
            pic.rgb(x, y, r, g, b);
            if (x <= a.left + 1 || x >= a.right - 1)
                continue;
            ++lines;
            EXPECT_TRUE(r > 200 && r < 240 && r == g && g == b) << "grid at " << v << ": " << r;
            EXPECT_GT(
                pic.ink(x - 12, static_cast<int>(a.bottom) + 4, x + 12, static_cast<int>(a.bottom) + 22), 5)
                << "no number under " << v;
            // Between two grid lines, nothing but white at the top.
            pic.rgb(static_cast<int>(reportx(a, v + spacing / 2)), y, r, g, b);
            EXPECT_EQ(r + g + b, 3 * 255);
        }
        EXPECT_GE(lines, 3);
        // The titles: the file's name on top, the axis titles below and left.
        EXPECT_GT(
            pic.ink(static_cast<int>(a.left), 0, static_cast<int>(a.right), static_cast<int>(a.top) - 30),
            100);
        EXPECT_GT(pic.ink(static_cast<int>(a.left), static_cast<int>(a.bottom) + 24,
                          static_cast<int>(a.right), c.height - 1),
                  30);
        EXPECT_GT(pic.ink(0, static_cast<int>(a.top), 30, static_cast<int>(a.bottom)), 30);
    }
}

TEST_F(ReportPlot, SvgWithTheCurveAsOnePath)
{
    if (!tool("xmllint"))
        GTEST_SKIP() << "xmllint is missing";
    load("BOTH.DAT");
    const fs::path svg = draw(2, plotsvg, 960, 600, "plot.svg");
    const std::string check = "xmllint --noout " + svg.string();
    EXPECT_EQ(std::system(check.c_str()), 0);
    // The paths in the curve's colour: one, through every point.
    int red = 0, green = 0, blue = 0;
    curvergb(red, green, blue);
    const std::string text = readfile(svg);
    const std::regex path(R"re(<path [^>]*stroke:rgb\(([0-9.]+)%,([0-9.]+)%,([0-9.]+)%\)[^>]*d="([^"]*)")re");
    std::vector<std::string> curves;
    for (std::sregex_iterator m(text.begin(), text.end(), path), end; m != end; ++m)
        if (std::fabs(std::stod((*m)[1]) * 2.55 - red) < 1 &&
            std::fabs(std::stod((*m)[2]) * 2.55 - green) < 1 &&
            std::fabs(std::stod((*m)[3]) * 2.55 - blue) < 1)
            curves.push_back((*m)[4]);
    ASSERT_EQ(curves.size(), 1u);
    const std::string& d = curves[0];
    EXPECT_EQ(d.rfind("M ", 0), 0u) << d;
    EXPECT_EQ(std::count(d.begin(), d.end(), 'M'), 1) << d;
    // 5 points: a move and four lines (cairo drops the first point's dot).
    EXPECT_GE(std::count(d.begin(), d.end(), 'L'), 4) << d;
}

TEST_F(ReportPlot, PdfRenderedByPdftoppm)
{
    if (!tool("pdftoppm"))
        GTEST_SKIP() << "pdftoppm is missing";
    load("BONLY.DAT");
    const fs::path pdf = draw(3, plotpdf, 800, 500, "plot.pdf");
    EXPECT_EQ(readfile(pdf).rfind("%PDF-", 0), 0u);
    // At 72 dots per inch a point of the PDF is a pixel.
    const std::string cmd = "pdftoppm -png -r 72 -singlefile " + pdf.string() + " " + (dir / "page").string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    picture pic;
    ASSERT_TRUE(pic.read(dir / "page.png"));
    EXPECT_EQ(pic.width, 800);
    EXPECT_EQ(pic.height, 500);
    const plotarea a = reportarea(800, 500);
    for (int32_t i = firstpt; i <= lastpt; ++i)
        EXPECT_TRUE(pic.curvenear(reportx(a, plotx[i]), reporty(a, ploty[i]), 2)) << "point " << i;
    EXPECT_GT(pic.ink(static_cast<int>(a.left), 0, static_cast<int>(a.right), static_cast<int>(a.top) - 20),
              100);
}

TEST_F(ReportPlot, NothingToPlot)
{
    std::string bytes, why;
    curvesel = 1;
    pointcount = 0;
    EXPECT_EQ(reportplot(plotpng, 640, 480, bytes, why), 1);
    EXPECT_EQ(why, "No data");
    EXPECT_TRUE(bytes.empty());
    load("BOTH.DAT");
    chana[3][2] = 1e308;
    chana[4][2] = -1e308;
    curvesel = 2;
    EXPECT_EQ(reportplot(plotsvg, 640, 480, bytes, why), 1);
    EXPECT_EQ(why, "Values too large to be plotted");
    EXPECT_TRUE(bytes.empty());
}

}  // namespace
