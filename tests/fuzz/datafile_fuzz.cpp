// Fuzz target for the data file reader: any bytes loaded as a data file, in
// normal or fast trigger mode, must either replace the data set whole, within
// its arrays, or leave it exactly as it was.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "data/datafile.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool inside = [] {
        char dir[] = "/tmp/qmxfuzzdatafileXXXXXX";
        plat::frontstart(plat::fe_headless);
        return mkdtemp(dir) != nullptr && chdir(dir) == 0;
    }();
    if (!inside || size < 1)
        return 0;
    setdefaults();
    datadir = "./";
    datafilename = "FUZZ.DAT";
    // Byte 0: the trigger mode in force (fast mode reads drift differently).
    trsmode = static_cast<int16_t>(1 + data[0] % 7);
    FILE* f = std::fopen("FUZZ.DAT", "wb");
    if (!f)
        return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    const float before = pointcount;
    const size_t arrays = abscissa.size();
    plat::keydiscard();
    // ENTER for the box of the load and for a message after it.
    plat::keyscript({13, 13});
    const int r = loaddata();
    plat::keydiscard();
    if (r != 0 && r != -3)
        std::abort();
    if (r != 0 && (pointcount != before || abscissa.size() != arrays))
        std::abort();  // a refused file changed the data set
    const size_t points = static_cast<size_t>(pointcount);
    if (pointcount < 0 || pointcount > 5200 || points >= abscissa.size() || points >= chana.size() ||
        points >= chanb.size() || points >= flaga.size() || points >= flagb.size())
        std::abort();
    for (size_t i = 0; i <= points; ++i)
        if ((flaga[i] != ' ' && flaga[i] != '!') || (flagb[i] != ' ' && flagb[i] != '!'))
            std::abort();
    // Every value loaded is a number.
    for (size_t i = 0; r == 0 && i <= points; ++i)
        if (!std::isfinite(abscissa[i]) || !std::isfinite(chana[i][1]) || !std::isfinite(chana[i][2]) ||
            !std::isfinite(chanb[i][1]) || !std::isfinite(chanb[i][2]))
            std::abort();
    return 0;
}
