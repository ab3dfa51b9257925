// Decoding benchmark: a temporary file of 2 x 5201 data lines as the
// instrument writes them, decoded by decodedata. Run under callgrind by
// bench/acq_decode.sh for the instructions per line; alone it prints the time.
// Usage: bench_acq_decode [ROUNDS]
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "acquisition/readback.h"
#include "core/globals.h"
#include "platform/clock.h"
#include "platform/frontend.h"

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1;
    char tmpl[] = "/tmp/acqdecodebenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::filesystem::current_path(tmpl);
    plat::frontstart(plat::fe_headless);
    setdefaults();

    // Values of a few digits with signs, now and then an out-of-range mark.
    std::string text;
    unsigned seed = 12345;
    for (int i = 1; i <= maxpoints; ++i)
        for (char channel : {'A', 'B'}) {
            seed = seed * 1103515245u + 12345u;
            const long value = static_cast<long>(seed >> 8) % 2000001 - 1000000;
            text += std::to_string(value) + " " + channel + (i % 1000 == 0 ? "!" : "") + "\r\n";
        }
    text += '\x1a';
    const int lines = 2 * maxpoints;

    double spent = 0;
    for (int r = 0; r < rounds; ++r) {
        std::ofstream(tmpfilename, std::ios::binary) << text;
        trsmode = 1;
        chanmode = 3;
        lastindex = maxpoints;
        const double t0 = plat::monotime();
        decodedata();
        spent += plat::monotime() - t0;
        if (pointcount != maxpoints) {
            std::fprintf(stderr, "decoded %g points, expected %d\n", pointcount, maxpoints);
            return 1;
        }
    }
    std::printf("decodedata: %d lines (%zu bytes), %.3f ms per file, %.0f ns per line\n", lines, text.size(),
                spent / rounds * 1e3, spent / rounds / lines * 1e9);
    plat::frontstop();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(tmpl);
    return 0;
}
