// Sub-commands: the internal short circuit of each channel and the break on
// overrange, and the offset adjustment of one channel, which ends by putting
// the short circuits and the fast trigger mode back as they were configured.
#include "instrument/subcmd.h"

#include "core/globals.h"
#include "instrument/fastmode.h"
#include "link/transport.h"
#include "ui/toolkit.h"

namespace {

// Channel A first, then B: bit 0 of the state is A, bit 1 is B.
void sendisc(int16_t state)
{
    // Both channels are sent on each call, so a cleared bit also switches its channel off: state 2
    // sends ISC,A,0 and then ISC,B,1.
    writeqmx(state & 1 ? "ISC,A,1" : "ISC,A,0");
    writeqmx(state & 2 ? "ISC,B,1" : "ISC,B,0");
}

}  // namespace

// The texts for states 0 to 3 are all 42 characters long, blanks included, so a new one written
// over an old one leaves no remains. Another state gives an empty text.
std::string textisc()
{
    procname = "textisc";
    switch (iscstate) {
    case 0: return std::string(42, ' ');
    case 1: return "Internal short circuit on channel A       ";
    case 2: return "Internal short circuit on channel B       ";
    case 3: return "Internal short circuit on channels A and B";
    default: return "";
    }
}

// Edits iscstate and breakonoverrange in place while the dialog is open, and sends them only on
// OK. The copies taken at entry are what Cancel and ESC go back to.
void comisc(int page)
{
    procname = "comisc";
    const std::string backbreak = breakonoverrange;
    const int16_t backisc = iscstate;
    // The same page number has to serve savescreen and every restorescreen below, on the early
    // return too.
    const int save = page != 0 ? 1 : 2;
    savescreen(save);
    if (linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        restorescreen(save);
        return;
    }
    // Unpacks the two bits into one flag per channel: state 2 gives a = 0 and b = 1.
    int a = iscstate & 1, b = (iscstate >> 1) & 1;

    drawcadre(14, 23, 16, 68, 0, 7, 1);
    color(0, 7);
    writeat(15, 33, "Sub commands menu");
    writeat(18, 22, "Internal short circuit on channel A :");
    writeat(19, 22, "Internal short circuit on channel B :");
    writeat(20, 22, "Break on overrange :");
    color(8, 7);
    writeat(18, 66, "\x12");
    writeat(19, 66, "\x12");
    writeat(20, 47, "\x12");

    int focus = 1;  // 1 A, 2 B, 3 break, 4 OK, 5 Cancel
    auto draw = [&] {
        itemcolor(1, focus, 4);
        writeat(18, 60, iscstate == 1 || iscstate == 3 ? "  ON " : " OFF ");
        itemcolor(2, focus, 4);
        writeat(19, 60, iscstate == 2 || iscstate == 3 ? "  ON " : " OFF ");
        itemcolor(3, focus, 4);
        writeat(20, 43, breakonoverrange);
        itemcolor(4, focus, 4);
        writeat(22, 26, "< OK >");
        itemcolor(5, focus, 4);
        writeat(22, 50, "< Cancel >");
    };

    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keyup || k == keydown) {
            if (focus == 1) {
                a = 1 - a;
            } else if (focus == 2) {
                b = 1 - b;
            } else if (focus == 3) {
                // The blank in "NO " makes it as long as "YES", so that writing it leaves no S
                // behind on the screen.
                breakonoverrange = breakonoverrange != "YES" ? "YES" : "NO ";
                color(7, 0);
                writeat(20, 43, breakonoverrange);
            }
            // Packs the flags again, the reverse of the unpacking above: a = 1 and b = 1 give 3.
            // This comes before the redraw because draw reads iscstate, not the flags.
            iscstate = static_cast<int16_t>(2 * b + a);
            draw();
        } else if (k == keytab) {
            // Wraps from the last item to the first: 5 % 5 + 1 = 1.
            focus = focus % 5 + 1;
            draw();
        } else if (k == keyshifttab) {
            focus = focus == 1 ? 5 : focus - 1;
            draw();
        } else if ((k == keyenter && focus == 5) || k == keyesc) {
            iscstate = backisc;
            breakonoverrange = backbreak;
            break;
        } else if (k == keyenter) {
            iscstate = static_cast<int16_t>(2 * b + a);
            sendisc(iscstate);
            // The command is built from breakonoverrange as edited in this dialog.
            writeqmx(nbocommand());
            break;
        }
    }
    restorescreen(save);
}

// Works in two stages: the first box picks the channel and can be left without sending anything;
// the second runs with the adjustment switched on, and leaving it sends the closing commands.
void comadj()
{
    procname = "comadj";
    savescreen(1);
    drawcadre(10, 17, 10, 41, 0, 7, 1);
    std::string ch = "A";
    int focus = 1;  // 1 OK, 2 Cancel

    // An arrow key flips ch even when one channel is active, and this redraw sets it back. So draw
    // must run after each change and once before the first key: with chanmode 2 the initial "A"
    // becomes "B" here, before Enter can use it.
    auto draw = [&] {
        // With one channel active only that channel can be adjusted.
        if (chanmode == 1)
            ch = "A";
        else if (chanmode == 2)
            ch = "B";
        color(0, 7);
        writeat(11, 17, "Offset adjustment");
        writeat(14, 18, "channel :  ");
        color(7, 0);
        writeat(14, 29, " " + ch + " ");
        color(0, 7);
        writeat(14, 32, "  \x12");
        focus == 1 ? color(15, 7) : color(8, 7);
        writeat(16, 15, "< OK >");
        focus == 2 ? color(15, 7) : color(8, 7);
        writeat(16, 27, "< Cancel >");
    };

    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keyup || k == keydown) {
            ch = ch == "A" ? "B" : "A";
        } else if (k == keytab || k == keyshifttab) {
            focus = 3 - focus;
        } else if (k == keyesc || (k == keyenter && focus == 2)) {
            restorescreen(1);
            return;
        } else if (k == keyenter) {
            break;
        } else {
            continue;
        }
        draw();
    }

    // The final 1 switches the adjustment on for this channel; the same command with 0 ends it
    // after the loop.
    writeqmx("ADJ," + ch + ",1");
    if (linkerror != 0 || linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        restorescreen(1);
        return;
    }
    // The short circuit toggled here is the instrument's only; iscstate
    // keeps what the Sub commands menu configured.
    bool on = ch == "A" ? (iscstate == 1 || iscstate == 3) : (iscstate == 2 || iscstate == 3);
    // Captures by reference, so each call shows the current value of on.
    auto drawbox = [&] {
        drawcadre(13, 19, 5, 52, 1, 7, 2);
        color(1, 7);
        writeat(15, 7, "Offset adjustment mode active for channel " + ch);
        writeat(16, 11, "Internal Short Circuit :          \x12");
        color(15, 7);
        writeat(18, 24, "< Exit >");
        color(7, 1);
        writeat(16, 37, on ? " ON  " : " OFF ");
    };

    drawbox();
    for (;;) {
        const int k = readkeycode();
        if (k == keyup || k == keydown) {
            // Sends the opposite of the present state, hence before the flip: with on true it
            // sends 0.
            writeqmx("ISC," + ch + (on ? ",0" : ",1"));
            on = !on;
            drawbox();
        } else if (k == keyenter || k == keyesc || k == 'X' || k == 'x') {
            break;
        }
    }
    // Undoes the toggles made in the loop by sending the configured state of both channels.
    sendisc(iscstate);
    writeqmx("ADJ," + ch + ",0");
    writeqmx(cmscommand());
    restorescreen(1);
}
