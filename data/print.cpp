// The printed listing: header lines 1-10 and one line per point, piped to
// the PRINTER command. A command that cannot be started, stops reading,
// closes its input early or ends with an error is reported; only a listing
// the command took whole and ended well with is " Data Printed ".
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/table.h"
#include "platform/printer.h"
#include "ui/toolkit.h"

namespace {

// Points sent so far, on row 13 of the box: written when the print command
// made the line wait, and every 64 points, so a fast print costs no output.
void showsent(int32_t sent, int32_t total)
{
    const std::string t = std::to_string(sent) + " of " + std::to_string(total) + " points sent";
    color(0, 7);
    writeat(13, 25, std::string(29, ' '));
    writeat(13, 25 + centrecol(29, static_cast<int>(t.size())), t);
}

// Sends one line; false when printing ends here (ESC or a failure, which
// `rc` then holds). `waited` tells that the print command kept it waiting.
bool printline(const std::string& text, const char* eol, int& rc, bool& stopped, bool& waited)
{
    rc = plat::prwrite(text + eol, printerwait);
    waited = rc == plat::prkey;
    while (rc == plat::prkey) {
        if (readkeytimed(0) == keyesc) {
            stopped = true;
            return false;
        }
        rc = plat::prwrite({}, printerwait);
    }
    if (rc != 0)
        return false;
    if (readkeytimed(0) == keyesc) {
        stopped = true;
        return false;
    }
    return true;
}

}  // namespace

void printdata(int page)
{
    procname = "printdata";
    const int save = page == 1 ? 1 : 2;
    savescreen(save);
    drawcadre(10, 15, 24, 54, 0, 7, 2);
    color(1, 7);
    writeat(12, 32, "Printing Data");

    const bool aon = tablechannelon(1);
    const bool bon = tablechannelon(2);
    tableunit();

    bool raw = false;
    const std::vector<std::string> args = printerargs(printercmd, raw);
    const char* eol = raw ? "\r\n" : "\n";
    linkerror = 0;
    bool stopped = false;
    int rc = plat::prstart(args, !raw);
    if (rc == 0) {
        bool going = true, waited = false;
        for (int n = 1; n <= 7 && going; ++n)
            going = printline(headertext(n), eol, rc, stopped, waited);
        for (int n = 8; n <= 10 && going; ++n)
            going = printline(headercols(n, aon, bon, true), eol, rc, stopped, waited);
        const int32_t last = tablelast();
        for (int32_t i = 0; i <= last && going; ++i) {
            going = printline(datatext(i, aon, bon, true), eol, rc, stopped, waited);
            if (going && (waited || i % 64 == 63))
                showsent(i + 1, last + 1);
        }
        // What was sent before ESC stays printed: the command is let finish.
        const int endrc = plat::prend(printerwait);
        if (rc == 0)
            rc = endrc;
        else if (endrc != 0)
            rc = endrc;
    }

    if (rc == 0 && !stopped) {
        color(2, 7);
        writeat(12, 32, " Data Printed ");
        color(15, 7);
        writeat(14, 36, "< OK >");
        clearinkey();
        readkeycode();
    }
    restorescreen(save);
    if (rc != 0) {
        linkerror = 1;
        std::string text = "Data not printed : " + plat::prreason();
        if (text.size() > 69)
            text = text.substr(0, 67) + "..";
        errormessage(text, 0);
    }
}
