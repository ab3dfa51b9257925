// The memory budget of the data set: the settings' MEMORY line or what the
// system has available, and the bytes a point takes with the channels in use.
// Abscissae, decoding, data files and the graph size their arrays by it.
#include "acquisition/memory.h"

#include <unistd.h>

#include <cstdio>

#include "core/globals.h"

double memoryfree()
{
    if (memorybudget > 0)
        return memorybudget;
    // "MemAvailable:   12345678 kB"
    FILE* f = std::fopen("/proc/meminfo", "re");
    double bytes = -1;
    if (f) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                bytes = static_cast<double>(kb) * 1024.0;
                break;
            }
        }
        std::fclose(f);
    }
    if (bytes < 0) {
        long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
        bytes = pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
    }
    return bytes;
}

double pointbytes()
{
    const double channels = chanmode == 3 ? 2 : chanmode == 1 || chanmode == 2 ? 1 : 0;
    return static_cast<double>(sizeof abscissa[0]) + channels * static_cast<double>(sizeof chana[0] + sizeof flaga[0]);
}
