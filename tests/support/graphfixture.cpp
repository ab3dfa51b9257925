// The graph test fixture on the headless front end.
#include "tests/support/graphfixture.h"

#include <filesystem>

#include "core/globals.h"
#include "graph/adapter.h"
#include "graph/menu.h"
#include "graph/scale.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"

namespace graphtest {

void start()
{
    plat::frontstart(plat::fe_headless);
    plat::grcapacity(-1);
    setdefaults();
    plat::keydiscard();
    memorybudget = 1e9;
    initgraph();
    datatitle = "UNTITLED";
    header[3] = "Channel A : gain = 1";
    header[4] = "Channel B : gain = 1";
}

void dataset(int n, const std::function<double(int)>& x, const std::function<double(int)>& ia,
             const std::function<double(int)>& ca)
{
    // The loop fills rows 0 to n, n + 1 in all, so the arrays must be sized first; n = 3 writes
    // four rows.
    resizedata(n);
    pointcount = static_cast<float>(n);
    for (int i = 0; i <= n; ++i) {
        abscissa[i] = x(i);
        chana[i] = {0, ia(i), ca(i)};
        chanb[i] = {0, -ia(i), -ca(i)};
    }
}

bool opengraph(int sel, const std::vector<int>& keys)
{
    curvesel = static_cast<int16_t>(sel);
    inputcurve();
    curvetype = sel == 1 || sel == 3 ? "IY" : "CY";
    // A graph left waiting by the call before counts as closed.
    markerson = 0;
    avgshown = 0;
    // The script has to be in place before qmxgraph() asks for keys. When it runs out,
    // plat::starved unwinds out of the graph and the drawing stays for the test to inspect; a
    // script that leaves the graph ends in the return of false.
    plat::keyscript(keys);
    try {
        qmxgraph();
    } catch (const plat::starved&) {
        return true;
    }
    return false;
}

int countcolor(int c, int x0, int y0, int x1, int y1)
{
    int n = 0;
    // Both bounds are included, so corners (0, 0) and (1, 1) cover four pixels; a reversed range
    // counts none.
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += plat::grpixel(x, y) == c;
    return n;
}

std::vector<int> pixels()
{
    std::vector<int> v;
    // Row by row: pixel (x, y) lands at index y * width + x, which leads from a differing entry
    // back to its place.
    for (int y = 0; y < plat::grheightpx(); ++y)
        for (int x = 0; x < plat::grwidthpx(); ++x)
            v.push_back(plat::grpixel(x, y));
    return v;
}

void snapshot(const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / "qmxgraph";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    plat::grsnapshot((folder / (name + ".png")).string());
}

}  // namespace graphtest
