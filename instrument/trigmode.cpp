// Trigger source mode: the seven mode texts, the sending of the mode to the
// instrument (at start-up and when the operator picks one), the menu of modes
// and the box that asks for the cycles per turn of the rotational encoder.
#include "instrument/trigmode.h"

#include "core/errtrap.h"
#include "core/globals.h"
#include "instrument/encoder.h"
#include "instrument/fastmode.h"
#include "instrument/motor.h"
#include "link/status.h"
#include "link/transport.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// Each text is exactly 48 characters: the menu lines and the header line.
const char* const modetext[8] = {
    "",
    "Timer                                           ",
    "Timer with external synchronization             ",
    "Incremental encoder without index signal        ",
    "Linear incremental encoder with reference signal",
    "Rotational incremental encoder with n cycles    ",
    "External trigger                                ",
    "External trigger with synchronization           ",
};

// The abscissa unit and kind that follow from the mode: ms for the timer
// modes (us when the fast mode repeats the sequence), pulses or trigger
// numbers otherwise.
void setabscissa()
{
    if (trsmode == 1 || trsmode == 2) {
        abscissaunit = " ms";
        abscissakind = 1;
        if (trsmode == 2 && fastrepetitive > 1) {
            abscissaunit = " us";
            // Units line of the data header: characters 14-16 hold the unit.
            if (header[9].size() < 16)
                header[9].resize(16, ' ');
            header[9].replace(13, 3, " us");
        }
    } else if (trsmode >= 3 && trsmode <= 7) {
        abscissaunit = "pls";
        abscissakind = 2;
    }
}

// Sends the commands of one mode, stopping at the first that fails (a write
// that faulted leaves linkerror set for the caller).
void sendmode()
{
    auto send = [](const std::string& c) {
        if (linkerror == 0)
            writeqmx(c);
    };
    switch (trsmode) {
    case 1: send("TRS,T"); break;
    case 2:
        send("TRS,T,S");
        send(cmscommand());
        send(nbocommand());
        break;
    case 3: send("TRS,E"); break;
    case 4: send("TRS,E,S"); break;
    case 5: send("TRS,E," + cmdnum(encodercycles)); break;
    case 6: send("TRS,X"); break;
    case 7: send("TRS,X,S"); break;
    default: break;
    }
}

}  // namespace

std::string texttr(int16_t n)
{
    procname = "texttr";
    if (n >= 1 && n <= 7) {
        std::string t = modetext[n];
        if (n == 5) {
            // The "n" and what follows (from character 36) become the number
            // of cycles; the text stays 48 characters.
            std::string cycles = numtext(encodercycles) + " cycles";
            t.replace(35, std::min<size_t>(cycles.size(), 13), cycles.substr(0, 13));
        }
        return t;
    }
    if (n >= 11 && n <= 17)
        return modetext[n - 10];
    return "";
}

int16_t comtrs()
{
    procname = "comtrs";
    linkerror = 0;
    std::string ignored;
    readqmx("STB,1", ignored);
    int attempt = 0;
    int16_t status = 0;
    do {
        ++attempt;
        linkerror = 0;
        sendmode();
        if (linkerror != 0 || linkstate != 0) {
            errormessage("Can not access QMX7300", 0);
            break;
        }
        // Position 3 of status word 1 tells that the mode was refused; it is
        // sent again up to retrycount times.
        status = readstatus1();
    } while (status == 6 && attempt <= retrycount);
    const int16_t result = linkerror;
    setabscissa();
    return result;
}

void getencodern(int16_t& result)
{
    procname = "getencodern";
    const float saved = encodercycles;
    drawcadre(8, 15, 27, 72, 0, 7, 1);
    color(0);
    writeat(9, 29, "Rotational incremental encoder with index");
    int f = 1;  // 1 OK, 2 Cancel

    std::string digits;
    int col = 58;
    bool first = true;
    auto draw = [&] {
        f == 1 ? color(15, 7) : color(8, 7);
        writeat(14, 39, "< OK >");
        f == 2 ? color(15, 7) : color(8, 7);
        writeat(14, 52, "< Cancel >");
        color(0, 7);
        writeat(12, 29, "Number of cycles per turn : ");
        color(7, 8);
        writeat(12, 57, listnum(encodercycles));
        // The number's digits start at column 58, after its leading blank.
        digits = cmdnum(encodercycles);
        col = 58 + static_cast<int>(digits.size());
        first = true;
    };
    auto blanksfrom = [](int c) {
        if (c <= 71) {
            color(-1, 7);
            writeat(12, c, std::string(static_cast<size_t>(72 - c), ' '));
        }
    };

    draw();
    for (;;) {
        const int k = readkeycode();
        if (k >= '0' && k <= '9') {
            if (first) {
                digits.clear();
                col = 58;
                first = false;
            }
            if (col <= 70) {  // at most 13 digits, up to column 70
                color(7, 8);
                writeat(12, col, std::string(1, static_cast<char>(k)) + " ");
                blanksfrom(col + 2);
                digits += static_cast<char>(k);
                encodercycles = static_cast<float>(textnum(digits));
                ++col;
            }
        } else if (k == keybackspace) {
            first = false;
            if (col > 58) {
                --col;
                blanksfrom(col);
                if (!digits.empty())
                    digits.pop_back();
                if (!digits.empty())
                    encodercycles = static_cast<float>(textnum(digits));
            }
        } else if (k == keytab || k == keyshifttab) {
            f = 3 - f;
            draw();
        } else if (k == keyenter) {
            if (f == 1) {
                result = 0;
            } else {
                result = -1;
                encodercycles = saved;
            }
            return;
        } else if (k == keyesc) {
            result = -1;
            encodercycles = saved;
            return;
        }
    }
}

void menutrs()
{
    procname = "menutrs";
    const int16_t saved = trsmode;
    savescreen(1);

    for (;;) {
        drawcadre(5, 17, 20, 75, 0, 7, 1);
        color(0, 7);
        writeat(6, 38, "Trigger Source Mode");
        int b = 1;  // 1 OK, 2 Cancel

        auto drawlist = [&] {
            for (int s = 1; s <= 7; ++s) {
                const bool on = s == trsmode;
                on ? color(7, 0) : color(0, 7);
                writeat(7 + s, 22, texttr(static_cast<int16_t>(s + 10)));
                color(on ? 15 : 0);
                writeat(7 + s, 21 + trsletterpos[s], trsletter[s]);
            }
            b == 1 ? color(15, 7) : color(0, 7);
            writeat(16, 34, "< OK >");
            b == 2 ? color(15, 7) : color(0, 7);
            writeat(16, 52, "< Cancel >");
        };

        drawlist();
        bool accept = false;
        while (!accept) {
            const int k = readkeycode();
            switch (k) {
            case keydown:
                trsmode = static_cast<int16_t>(trsmode >= 7 || trsmode < 1 ? 1 : trsmode + 1);
                drawlist();
                break;
            case keyup:
                trsmode = static_cast<int16_t>(trsmode <= 1 || trsmode > 7 ? 7 : trsmode - 1);
                drawlist();
                break;
            case keytab:
            case keyshifttab:
                b = 3 - b;
                drawlist();
                break;
            case keyenter:
                if (b != 1) {
                    trsmode = saved;
                    restorescreen(1);
                    return;
                }
                accept = true;
                break;
            case keyesc:
                trsmode = saved;
                restorescreen(1);
                return;
            case 'T':
            case 't':
                trsmode = 1;
                accept = true;
                break;
            case 'S':
            case 's':
                trsmode = 2;
                accept = true;
                break;
            case 'I':
            case 'i':
                trsmode = 3;
                accept = true;
                break;
            case 'L':
            case 'l':
                trsmode = 4;
                accept = true;
                break;
            case 'E':
            case 'e':
                trsmode = 6;
                accept = true;
                break;
            case 'X':
            case 'x':
                trsmode = 7;
                accept = true;
                break;
            case 'R':
            case 'r':
                trsmode = 5;
                drawlist();
                accept = true;
                break;
            default: break;
            }
        }
        if (trsmode == 5) {
            int16_t r = 0;
            getencodern(r);
            if (r != 0)
                continue;  // back to the list, mode 5 still chosen
        }
        break;
    }

    comtrs();
    if (trsmode == 2)
        fastmode();
    // fastmode may have changed the repetitions, and with them the unit.
    if (trsmode == 1 || trsmode == 2)
        abscissaunit = trsmode == 2 && fastrepetitive > 1 ? " us" : " ms";
    else if (trsmode >= 3 && trsmode <= 7)
        abscissaunit = "pls";
    if (trsmode == 4 || trsmode == 5) {
        comind();
        motoritem = 2;
        // Page 1 holds the screen under this menu: the motor box keeps its
        // own copy on page 2.
        commot(0);
    }
    restorescreen(1);
}
