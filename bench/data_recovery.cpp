// Recovery copy benchmark: the data set of a run of 2 x 5201 points written
// to its recovery file as the program writes it after each read-back (the
// whole data file, put in place atomically), timed over ROUNDS writes. The
// copy is written after the decoding, never while the read-back runs, so its
// whole cost is this time. Usage: bench_data_recovery [ROUNDS] [FOLDER]
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/datasets.h"
#include "core/globals.h"
#include "data/recovery.h"
#include "platform/clock.h"
#include "platform/frontend.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    std::string folder = argc > 2 ? argv[2] : "";
    char tmpl[] = "/tmp/recoverybenchXXXXXX";
    if (folder.empty()) {
        if (!mkdtemp(tmpl))
            return 1;
        folder = tmpl;
    }
    plat::frontstart(plat::fe_headless);
    benchfiledata();
    datadir = folder + "/";
    datanotsaved = 1;
    recoveryclaim();
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        ++dataversion;
        const double t0 = plat::monotime();
        if (recoverysync() != 0) {
            std::fprintf(stderr, "the recovery copy was not written\n");
            return 1;
        }
        ms.push_back((plat::monotime() - t0) * 1e3);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("recovery copy of 2 x 5201 points: median %.3f ms, worst %.3f ms over %d writes in %s\n",
                ms[ms.size() / 2], ms.back(), rounds, folder.c_str());
    plat::frontstop();
    if (folder == tmpl)
        std::filesystem::remove_all(tmpl);
    return 0;
}
