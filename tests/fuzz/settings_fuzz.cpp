// Fuzz target for the settings file reader: any bytes, read onto the defaults,
// must leave every setting inside its type and the trigger table's last row
// untouched, and must give a file text that reads back without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/globals.h"
#include "settings/inifile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setdefaults();
    iniparse(std::string(reinterpret_cast<const char*>(data), size));
    // Row 21 ends the table whatever the file says.
    if (trigseq[21][1] != 0 || trigseq[21][2] != 0)
        std::abort();
    const std::string text = initext();
    setdefaults();
    iniparse(text);
    (void)initext();
    return 0;
}
