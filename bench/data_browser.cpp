// Folder listing benchmark: the Save/Load dialog's listing of a folder of
// 10,000 data files against one of 100, in the same run (the median of
// several listings each). Target: at most 110 times the time.
// Usage: bench_data_browser [ROUNDS]
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/browser.h"
#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

// A folder of n data files, a tenth as many other files and a few folders.
void makefolder(const fs::path& dir, int n)
{
    fs::create_directory(dir);
    for (int i = 0; i < n + n / 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, i < n ? "r%06d.DAT" : "note%05d.txt", (i * 7919) % 1000003);
        ::close(::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644));
    }
    for (int i = 0; i < 5; ++i)
        fs::create_directory(dir / ("sub" + std::to_string(i)));
}

// The median time of `rounds` openings of the listing in dir.
double listingtime(const fs::path& dir, int rounds)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        setdefaults();
        datadir = dir.string() + "/";
        plat::keyscript({keytab, keytab, keytab, keyenter, keyesc, keyesc});
        const double t0 = plat::monotime();
        transfertdata();
        times.push_back(plat::monotime() - t0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    char tmpl[] = "/tmp/databrowserbenchXXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const fs::path root = tmpl;
    plat::frontstart(plat::fe_headless);
    makefolder(root / "small", 100);
    makefolder(root / "large", 10000);
    listingtime(root / "small", 3);  // the folders into the cache
    listingtime(root / "large", 3);
    const double small = listingtime(root / "small", rounds);
    const double large = listingtime(root / "large", rounds);
    const double ratio = large / small;
    std::printf("listing: 100 files %.3f ms, 10,000 files %.3f ms, ratio %.1f (target <= 110)\n", small * 1e3,
                large * 1e3, ratio);
    plat::frontstop();
    fs::remove_all(root);
    return ratio <= 110 ? 0 : 2;
}
