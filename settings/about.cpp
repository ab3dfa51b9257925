// The About box: the program's version, the maker, the keys every dialog
// uses, and a button that shows the instrument's own version in a small box.
#include "settings/about.h"

#include "core/globals.h"
#include "link/transport.h"
#include "ui/toolkit.h"

namespace {

// The maker's lines: 28 characters for the name (it ends at column 74), 66
// for the address and for the telephone line. The numbers are placeholders.
const char* const makerline = " (c) KESTRAVO Instruments SA";
const char* const addressline = "KESTRAVO Instruments SA, 12 Chemin des Ateliers, 9999 ARDENZ      ";
const char* const phoneline = "Phone : +00 (0)00 000 00 00          Fax : +00 (0)00 000 00 01    ";

std::string after(const std::string& s, size_t n)
{
    return s.size() > n ? s.substr(n) : std::string();
}

// A version line as the box shows it: line ends and other control characters
// of the reply left out, and no wider than the screen allows for centring.
std::string showable(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 32)
            out += c;
    if (out.size() > 77)
        out.resize(77);
    return out;
}

}  // namespace

void comver()
{
    procname = "comver";
    savescreen(2);
    if (linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        restorescreen(2);
        return;
    }
    std::string line1, line2;
    if (linktype == 1) {
        // Serial: VER answers with a line end, then each empty command gets
        // one line of the version; line ends are kept to split the text.
        keepcrlf = 1;
        linkerror = 0;
        std::string r1, r2, r3;
        readqmx("VER", r1);
        if (linkerror == 0) {
            readqmx("", r2);
            readqmx("", r3);
            const std::string text = after(r1, 2) + r2 + (r3.size() > 2 ? r3.substr(0, r3.size() - 2) : "");
            const size_t cr = text.find('\r');
            line1 = cr == std::string::npos ? text : text.substr(0, cr);
            const size_t lf = text.find('\n');
            line2 = lf == std::string::npos ? text : text.substr(lf + 1);
        }
        keepcrlf = 0;
    } else {
        std::string r;
        linkerror = 0;
        readqmx("VER", r);
        if (linkerror == 0) {
            const size_t semi = r.find(';');
            line1 = semi == std::string::npos ? r : r.substr(0, semi);
            line2 = semi == std::string::npos ? r : r.substr(semi + 1);
        }
    }
    line1 = showable(line1);
    line2 = showable(line2);

    drawcadre(12, 18, 20, 59, 15, 2, 2);
    color(15, 2);
    writeat(14, centrecol(79, static_cast<int>(line1.size())), line1);
    writeat(15, centrecol(79, static_cast<int>(line2.size())), line2);
    color(0, 2);
    writeat(17, 37, "<    > ");
    color(15, 2);
    writeat(17, 39, "OK");
    clearinkey();
    readkeycode();
    restorescreen(2);
}

void aboutqmx()
{
    procname = "aboutqmx";
    savescreen(1);
    drawcadre(2, 22, 5, 75, 0, 7, 1);
    color(0);
    writeat(3, 7, versiontext);
    writeat(3, 75 - static_cast<int>(std::string(makerline).size()), makerline);
    writeat(5, 7, "Selecting menus and options :");
    writeat(6, 7, std::string(27, '\xCD'));
    writeat(7, 7, "TAB/SHIFT-TAB");
    writeat(8, 7, "\x18 \x19");
    writeat(9, 7, "ENTER");
    writeat(11, 7, "ESCape");
    color(8);
    writeat(7, 25, ": changes fields within menu.");
    writeat(8, 25, ": scroll options where \x12 present.");
    writeat(9, 25, ": enters selected menu or");
    writeat(10, 25, "  executes highlited/selected options.");
    writeat(11, 25, ": exits menu with no change (cancel).");
    writeat(18, 6, addressline);
    writeat(19, 6, phoneline);
    writeat(20, 6, std::string(69, '\xC4'));
    clearinkey();
    int f = 1;  // 1 the instrument's version, 2 Exit
    for (;;) {
        f == 1 ? color(7, 8) : color(8, 7);
        writeat(21, 18, "< QMX7300 Version >");
        f == 2 ? color(7, 8) : color(8, 7);
        writeat(21, 52, "< Exit >");
        const int k = readkeycode();
        if (k == keytab || k == keyshifttab) {
            f = 3 - f;
        } else if (k == keyenter) {
            if (f != 1)
                break;
            comver();
        } else if (k == keyesc) {
            break;
        }
    }
    restorescreen(1);
}
