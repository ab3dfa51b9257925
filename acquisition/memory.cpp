// The memory budget of the data set: the settings' MEMORY line or what the
// system has available, and the bytes a point takes with the channels in use.
// Abscissae, decoding, data files and the graph size their arrays by it.
#include "acquisition/memory.h"

#include "core/globals.h"
#include "platform/files.h"

double memoryfree()
{
    return memorybudget > 0 ? memorybudget : plat::memavailable();
}

double pointbytes()
{
    const double channels = chanmode == 3 ? 2 : chanmode == 1 || chanmode == 2 ? 1 : 0;
    return static_cast<double>(sizeof abscissa[0]) +
           channels * static_cast<double>(sizeof chana[0] + sizeof flaga[0]);
}
