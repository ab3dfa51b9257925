// Save and load benchmark: a data set of 5201 points with both channels,
// values of several digits and a drift on each channel, saved to a data file
// and loaded back. Run under callgrind by bench/data_saveload.sh for the
// instructions per data line; alone it prints the times.
// Usage: bench_data_saveload [save|load|both] [ROUNDS]
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/globals.h"
#include "data/datafile.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

void dataset()
{
    setdefaults();
    header[1] = "QMX7300 :   12-24-2026   01:02:03";
    header[2] = std::string(header[1].size(), '=');
    header[3] = "Channel A : gain = 10";
    header[4] = "Channel B : gain = 1";
    header[5] = "Timer";
    header[6] = "Trigger : +,0/5200,10";
    resizedata(5200);
    pointcount = 5200;
    drift = {0.0, 12.5, -3.25};
    unsigned seed = 12345;
    double cuma = 0, cumb = 0;
    for (size_t i = 1; i <= 5200; ++i) {
        seed = seed * 1103515245u + 12345u;
        abscissa[i] = static_cast<double>(i) * 10;
        const double va = static_cast<double>(static_cast<long>(seed >> 8) % 2000001 - 1000000);
        const double vb = static_cast<double>(static_cast<long>(seed >> 4) % 20001 - 10000) / 3;
        cuma += va;
        cumb += vb;
        chana[i] = {0.0, va, cuma};
        chanb[i] = {0.0, vb, cumb};
        flaga[i] = i % 1000 == 0 ? '!' : ' ';
    }
    datadir = "./";
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "both";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    char tmpl[] = "/tmp/datasavebenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::filesystem::current_path(tmpl);
    plat::frontstart(plat::fe_headless);
    dataset();

    double saving = 0, loading = 0;
    for (int r = 0; r < rounds; ++r) {
        std::filesystem::remove("BENCH.DAT");
        datafilename = "BENCH.DAT";
        plat::keyscript({13});
        double t0 = plat::monotime();
        if (savedata() != 0) {
            std::fprintf(stderr, "the save failed\n");
            return 1;
        }
        saving += plat::monotime() - t0;
        if (what == "save")
            continue;
        pointcount = 0;
        datanotsaved = 0;
        plat::keyscript({13});
        t0 = plat::monotime();
        if (loaddata() != 0 || pointcount != 5200) {
            std::fprintf(stderr, "the load failed: %g points\n", pointcount);
            return 1;
        }
        loading += plat::monotime() - t0;
    }
    std::printf("savedata: %.3f ms per file, loaddata: %.3f ms per file (5201 lines of 79 characters)\n",
                saving / rounds * 1e3, loading / rounds * 1e3);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
