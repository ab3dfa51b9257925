// Fuzz target for the temporary data file of a run: any bytes, decoded in any
// trigger and channel mode, must fill the data set within its arrays.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "acquisition/decode.h"
#include "core/globals.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool inside = [] {
        char dir[] = "/tmp/qmxfuzzdecodeXXXXXX";
        return mkdtemp(dir) != nullptr && chdir(dir) == 0;
    }();
    if (!inside || size < 3)
        return 0;
    setdefaults();
    // Byte 0: trigger mode 1..7 and channel mode 1..3; bytes 1-2: the last
    // trigger index of the run (-1 = too big for memory).
    trsmode = static_cast<int16_t>(1 + data[0] % 7);
    chanmode = static_cast<int16_t>(1 + (data[0] / 7) % 3);
    lastindex = static_cast<float>(((data[1] << 8) | data[2]) % 6000) - 1;
    FILE* f = std::fopen(tmpfilename.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data + 3, 1, size - 3, f);
    std::fclose(f);
    decodedata();
    const size_t points = static_cast<size_t>(pointcount);
    if (pointcount < 0 || (chanmode != 2 && (points >= chana.size() || points >= flaga.size())) ||
        (chanmode != 1 && (points >= chanb.size() || points >= flagb.size())))
        std::abort();
    if (access(tmpfilename.c_str(), F_OK) == 0)
        std::abort();  // decoding always removes the file
    return 0;
}
