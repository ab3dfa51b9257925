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
    }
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
