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

#include "bench/datasets.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"

namespace {

void dataset()
{
    benchfiledata();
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
