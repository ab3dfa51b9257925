// The graph's key reading: extended keys become the letters the graph's key
// strings name them by (Up 0xc1, Left 0xae ...), ENTER 0x87 and ESC '~',
// letters are taken in either case, and arrowstep grows while a key is held.
#include "graph/keys.h"

#include <algorithm>

#include "core/globals.h"
#include "platform/clock.h"
#include "platform/keycodes.h"
#include "ui/toolkit.h"

namespace {

// Key letter of an extended key.
int extendedletter(int key)
{
    switch (key) {
    case plat::keyup: return 0xc1;
    case plat::keydown: return 0xc2;
    case plat::keyleft: return 0xae;
    case plat::keyright: return 0xaf;
    case plat::keypgup: return 0xd0;
    case plat::keypgdn: return 0xd2;
    case plat::keyhome: return 0xca;
    case plat::keyend: return 0xcb;
    default: return (key - plat::keyextended) & 0xff;
    }
}

int upper(int c)
{
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

}  // namespace

void keyrepeat(int scan, double t)
{
    if (scan != lastscan || t - lastkeytime > repeatwindow)
        arrowstep = 1;
    else
        arrowstep = static_cast<int16_t>(std::min(arrowstep + 2, 100));
    lastscan = static_cast<int16_t>(scan);
    lastkeytime = static_cast<float>(t);
}

int choiceinmenu(std::string_view allowed, bool keeptyped)
{
    procname = "choiceinmenu";
    // Every key of the graph screen comes here: F1 there shows its keys, and
    // the dialog it returns to shows its own again.
    const std::string before = helptopic;
    helptopic = "graph";
    for (;;) {
        int key = readkeycode();
        // Keys that piled up while the picture was drawn are dropped, so a
        // held arrow never runs ahead of the marker.
        if (!keeptyped)
            clearinkey();
        int letter;
        if (key == plat::keyenter)
            letter = 0x87;
        else if (key == plat::keyesc)
            letter = '~';
        else if (key >= plat::keyextended) {
            keyrepeat(key - plat::keyextended, plat::timer());
            letter = extendedletter(key);
        } else
            letter = key & 0xff;
        for (size_t i = 0; i < allowed.size(); ++i)
            if (upper(static_cast<unsigned char>(allowed[i])) == upper(letter)) {
                helptopic = before;
                return static_cast<int>(i) + 1;
            }
    }
}
