// Fuzz target for instrument replies read as numbers and status words: the
// mode of status word 3, a gain or counter reply read as a number, and the
// number texts made from it, for any line the instrument might send.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/status.h"
#include "ui/numtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const int16_t mode = statusmode(reply);
    if (mode < 0 || mode > 4 * 9 + 2 * 9 + 9)  // digits 0..9 in the three places
        std::abort();
    const double x = textnum(reply);
    const std::string plain = numtext(x);
    const std::string single = numtext(static_cast<float>(x));
    // What the program writes it reads back, to the 16 digits it writes.
    if (std::fabs(textnum(plain) - x) > 1e-15 * std::fabs(x))
        std::abort();
    (void)usingtext("##.##^^^^", x);
    (void)usingtext(" #########", x);
    (void)roundint(x);
    (void)single;
    return 0;
}
