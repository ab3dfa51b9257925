// Decoding benchmark: a temporary file of 2 x 5201 data lines as the
// instrument writes them, decoded by decodedata. Run under callgrind by
// bench/acq_decode.sh for the instructions per line of each case; alone it
// prints the time.
// Usage: bench_acq_decode [ROUNDS] [CASE]
//   CASE: whole (mode 1, whole numbers; the default), decimals (mode 1,
//   values with decimals), fast (mode 2 in fast mode), mode6, mode7
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition/decode.h"
#include "acquisition/memory.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/frontend.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    const std::string which = argc > 2 ? argv[2] : "whole";
    if (which != "whole" && which != "decimals" && which != "fast" && which != "mode6" && which != "mode7") {
        std::fprintf(stderr, "unknown case %s (whole, decimals, fast, mode6, mode7)\n", which.c_str());
        return 2;
    }
    char tmpl[] = "/tmp/acqdecodebenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::filesystem::current_path(tmpl);
    plat::frontstart(plat::fe_headless);
    setdefaults();

    // Values of a few digits with signs (with decimals: up to three), now and
    // then an out-of-range mark.
    std::string text;
    unsigned seed = 12345;
    for (int i = 1; i <= maxpoints; ++i)
        for (char channel : {'A', 'B'}) {
            seed = seed * 1103515245u + 12345u;
            const long value = static_cast<long>(seed >> 8) % 2000001 - 1000000;
            std::string v = std::to_string(value);
            if (which == "decimals") {
                const int decimals = static_cast<int>(seed >> 4) % 4;
                if (decimals > 0) {
                    const size_t digits = v[0] == '-' ? v.size() - 1 : v.size();
                    if (digits <= static_cast<size_t>(decimals))
                        v.insert(v[0] == '-' ? 1 : 0, std::string(decimals + 1 - digits, '0'));
                    v.insert(v.size() - decimals, ".");
                }
            }
            text += v + " " + channel + (i % 1000 == 0 ? "!" : "") + "\r\n";
        }
    const bool external = which == "mode6" || which == "mode7";
    if (!external)
        text += '\x1a';
    const int lines = 2 * maxpoints;

    double spent = 0;
    for (int r = 0; r < rounds; ++r) {
        std::ofstream(tmpfilename, std::ios::binary) << text;
        chanmode = 3;
        trsmode = which == "fast" ? 2 : which == "mode6" ? 6 : which == "mode7" ? 7 : 1;
        fastrepetitive = which == "fast" ? 4 : 1;
        lastindex = maxpoints;
        const double t0 = plat::monotime();
        decodedata();
        spent += plat::monotime() - t0;
        if (pointcount != maxpoints) {
            std::fprintf(stderr, "decoded %g points, expected %d\n", pointcount, maxpoints);
            return 1;
        }
    }
    std::printf("decodedata (%s): %d lines (%zu bytes), %.3f ms per file, %.0f ns per line\n", which.c_str(), lines,
                text.size(), spent / rounds * 1e3, spent / rounds / lines * 1e9);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
