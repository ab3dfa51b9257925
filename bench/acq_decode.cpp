// Decoding benchmark: a temporary file of 2 x 5201 data lines as the
// instrument writes them, decoded by decodedata. Run under callgrind by
// bench/acq_decode.sh for the instructions per line of each case; alone it
// prints the time.
// Usage: bench_acq_decode [ROUNDS] [CASE]
//   CASE: whole (mode 1, whole numbers; the default), decimals (mode 1,
//   values with decimals), fast (mode 2 in fast mode), mode6, mode7; and
//   padded, padfast, padmode6, padmode7: values with decimals right-aligned
//   in 12 columns ("    -123.456 A") in modes 1, 2 fast, 6 and 7
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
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
    // Each case: its trigger mode, values with decimals, values padded.
    const struct {
        const char* name;
        int mode;
        bool decimals, padded;
    } cases[] = {
        {"whole", 1, false, false}, {"decimals", 1, true, false}, {"fast", 2, false, false},
        {"mode6", 6, false, false}, {"mode7", 7, false, false},   {"padded", 1, true, true},
        {"padfast", 2, true, true}, {"padmode6", 6, true, true},  {"padmode7", 7, true, true},
    };
    const auto* c =
        std::find_if(std::begin(cases), std::end(cases), [&](const auto& x) { return which == x.name; });
    if (c == std::end(cases)) {
        std::fprintf(stderr,
                     "unknown case %s (whole, decimals, fast, mode6, mode7, padded, padfast, padmode6, "
                     "padmode7)\n",
                     which.c_str());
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
            if (c->decimals) {
                const int decimals = static_cast<int>(seed >> 4) % 4;
                if (decimals > 0) {
                    const size_t digits = v[0] == '-' ? v.size() - 1 : v.size();
                    if (digits <= static_cast<size_t>(decimals))
                        v.insert(v[0] == '-' ? 1 : 0, std::string(decimals + 1 - digits, '0'));
                    v.insert(v.size() - decimals, ".");
                }
            }
            if (c->padded && v.size() < 12)
                v.insert(0, 12 - v.size(), ' ');
            text += v + " " + channel + (i % 1000 == 0 ? "!" : "") + "\r\n";
        }
    const bool external = c->mode >= 6;
    if (!external)
        text += '\x1a';
    const int lines = 2 * maxpoints;

    double spent = 0;
    for (int r = 0; r < rounds; ++r) {
        std::ofstream(tmpfilename, std::ios::binary) << text;
        chanmode = 3;
        trsmode = static_cast<int16_t>(c->mode);
        fastrepetitive = c->mode == 2 ? 4 : 1;
        lastindex = maxpoints;
        const double t0 = plat::monotime();
        decodedata();
        spent += plat::monotime() - t0;
        if (pointcount != maxpoints) {
            std::fprintf(stderr, "decoded %g points, expected %d\n", pointcount, maxpoints);
            return 1;
        }
    }
    std::printf("decodedata (%s): %d lines (%zu bytes), %.3f ms per file, %.0f ns per line\n", which.c_str(),
                lines, text.size(), spent / rounds * 1e3, spent / rounds / lines * 1e9);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
