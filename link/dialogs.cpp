// The link settings dialogs: the RS-232-C dialog and the IEEE-488 dialog,
// each with the instrument's micro-switch pattern for the chosen settings
// and a button that hands over to the other; OK reopens and tests the link.
#include "link/dialogs.h"

#include "core/globals.h"
#include "link/devicepick.h"
#include "link/transport.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// How a dialog was left.
constexpr int leftdone = 0;      // OK, or ENTER on a field
constexpr int lefthandover = 1;  // through the button of the other dialog
constexpr int leftcancel = 2;    // Cancel or ESC

// The link settings as the first of the dialogs found them: a Cancel after
// hand-overs puts back these, not only the last dialog's own copies, so that
// the link kind always names the link that is actually open.
int16_t firsttype, firstport, firstbaud, firstbits, firststop, firstparity, firstxon, firstaddress;
std::string firstname;
int32_t firstcode;
std::array<std::string, 5> firstpaths;

void keepfirst()
{
    firsttype = linktype;
    firstport = comport;
    firstbaud = baudrate;
    firstbits = databits;
    firststop = stopbits;
    firstparity = parity;
    firstxon = xonxoff;
    firstaddress = gpibaddress;
    firstname = gpibname;
    firstcode = interfacecode;
    firstpaths = comportpath;
}

void putfirstback()
{
    linktype = firsttype;
    comport = firstport;
    baudrate = firstbaud;
    databits = firstbits;
    stopbits = firststop;
    parity = firstparity;
    xonxoff = firstxon;
    gpibaddress = firstaddress;
    gpibname = firstname;
    interfacecode = firstcode;
    comportpath = firstpaths;
}

// The device name is one word of the settings file and the GPIB find needs
// one: an edit that left it empty keeps the name the dialog started with.
void keepnamefilled(const std::string& before)
{
    if (gpibname.empty())
        gpibname = before.empty() ? std::string("QMX") : before;
}

// Three switches holding v (0..7) in base 2, least significant bit first.
std::string threebits(int v)
{
    std::string s;
    for (int i = 0; i < 3; ++i)
        s.push_back((v >> i) & 1 ? '1' : '0');
    return s;
}

std::string rightalign(int32_t v, size_t width)
{
    std::string s = std::to_string(v);
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// A line on row 22 below the dialog while the message box waits (the
// dialog's restore takes it away again).
void showbelow(const std::string& text)
{
    if (text.empty())
        return;
    const std::string line = " " + text.substr(0, 76) + " ";
    color(15, 4);
    writeat(22, centrecol(80, static_cast<int>(line.size())), line);
}

// Why the port or device did not open.
void showreason()
{
    showbelow(linkreason());
}

// Reopens the link with the settings now in effect and tests it.
void reopen()
{
    closecom();
    if (opencom() != 0) {
        showreason();
        errormessage("Communication port not open", 0);
        linkstate = 2;
    } else if (testcom() != 0) {
        // An open serial line with nobody answering on it: where that is.
        if (linktype == 1 && linksilent != 0)
            showbelow(serialsettings() + " : no answer from the instrument");
        errormessage("Communication with QMX7300 not established", 0);
        linkstate = 1;
    } else {
        linkstate = 0;
    }
}

int baudup(int b)
{
    switch (b) {
    case 300: return 600;
    case 600: return 1200;
    case 1200: return 2400;
    case 2400: return 4800;
    default: return 9600;
    }
}

int bauddown(int b)
{
    switch (b) {
    case 600: return 300;
    case 1200: return 600;
    case 2400: return 1200;
    case 4800: return 2400;
    case 9600: return 4800;
    default: return 300;
    }
}

int rs232dialog()
{
    procname = "commrs232";
    savescreen(1);
    const int16_t keepport = comport, keepbaud = baudrate, keepbits = databits, keepstop = stopbits,
                  keepparity = parity, keepxon = xonxoff;
    const std::array<std::string, 5> keeppaths = comportpath;
    drawcadre(5, 19, 10, 51, 0, 7, 1);
    color(0, 7);
    writeat(6, 22, "RS232-C interface");
    writeat(9, 17, "Port");
    writeat(10, 17, "Baud rate");
    writeat(11, 17, "# bits");
    writeat(12, 17, "stop bit");
    writeat(13, 17, "parity");
    writeat(14, 17, "X ON/OFF");
    writeat(16, 14, "micro-switches (1-10) : ");
    color(8, 7);
    for (int r = 9; r <= 14; ++r)
        writeat(r, 45, "\x12");
    int f = 1;
    for (;;) {
        helptopic = "commrs232";
        itemcolor(1, f, 7);
        writeat(9, 30, " COM" + std::to_string(comport) + " ");
        itemcolor(2, f, 7);
        writeat(10, 30, " " + rightalign(baudrate, 4) + " ");
        itemcolor(3, f, 7);
        writeat(11, 30, listnum(databits) + " ");
        itemcolor(4, f, 7);
        writeat(12, 30, listnum(stopbits) + " ");
        itemcolor(5, f, 7);
        writeat(13, 30,
                parity == 0   ? " no parity   "
                : parity == 1 ? " even parity "
                : parity == 2 ? " odd parity  "
                              : "             ");
        itemcolor(6, f, 7);
        writeat(14, 30, xonxoff == 1 ? " on  " : " off ");
        itemcolor(7, f, 7);
        writeat(18, 13, "< OK >");
        itemcolor(8, f, 7);
        writeat(18, 23, "< IEEE-488 >");
        itemcolor(9, f, 7);
        writeat(18, 39, "< Cancel >");
        color(0, 7);
        writeat(16, 38, rsswitches());
        // Below the dialog, across the screen: the device the port stands for.
        const std::string hint = "   (\x1a on Port: other device)";
        const std::string device = " " + portdevicetext(comport, 76 - hint.size()) + hint + " ";
        color(15, 1);
        writeat(21, 2, std::string(78, ' '));
        writeat(21, centrecol(80, static_cast<int>(device.size())), device);

        const int k = readkeycode();
        if (k == keyup) {
            if (f == 1)
                comport = static_cast<int16_t>(comport - 1 < 1 ? 4 : comport - 1);
            else if (f == 2)
                baudrate = static_cast<int16_t>(baudup(baudrate));
            else if (f == 3)
                databits = databits == 7 ? 8 : 7;
            else if (f == 4)
                stopbits = stopbits == 1 ? 2 : 1;
            else if (f == 5)
                parity = static_cast<int16_t>(parity + 1 > 2 ? 0 : parity + 1);
            else if (f == 6)
                xonxoff = xonxoff == 1 ? 0 : 1;
        } else if (k == keydown) {
            if (f == 1)
                comport = static_cast<int16_t>(comport + 1 > 4 ? 1 : comport + 1);
            else if (f == 2)
                baudrate = static_cast<int16_t>(bauddown(baudrate));
            else if (f == 3)
                databits = databits == 7 ? 8 : 7;
            else if (f == 4)
                stopbits = stopbits == 1 ? 2 : 1;
            else if (f == 5)
                parity = static_cast<int16_t>(parity - 1 < 0 ? 2 : parity - 1);
            else if (f == 6)
                xonxoff = xonxoff == 1 ? 0 : 1;
        } else if (k == keyright && f == 1) {
            pickdevice(comport);
            procname = "commrs232";
        } else if (k == keytab) {
            f = f == 9 ? 1 : f + 1;
        } else if (k == keyshifttab) {
            f = f == 1 ? 9 : f - 1;
        } else if (k == keyenter && f == 8) {
            linktype = 2;
            restorescreen(1);
            return lefthandover;
        } else if ((k == keyenter && f == 9) || k == keyesc) {
            comport = keepport;
            baudrate = keepbaud;
            databits = keepbits;
            stopbits = keepstop;
            parity = keepparity;
            xonxoff = keepxon;
            comportpath = keeppaths;
            restorescreen(1);
            return leftcancel;
        } else if (k == keyenter) {
            readmode = serialreadmode;
            reopen();
            restorescreen(1);
            return leftdone;
        }
    }
}

int ieeedialog()
{
    procname = "comieee488";
    savescreen(1);
    const int16_t keeptype = linktype, keepaddress = gpibaddress;
    const std::string keepname = gpibname;
    const int32_t keepcode = interfacecode;
    bool firstkey = true;  // the first character typed replaces the whole name
    drawcadre(5, 19, 10, 51, 0, 7, 1);
    color(0, 7);
    writeat(6, 21, "IEEE-488 interface");
    writeat(16, 14, "micro-switches (1-10) : ");
    color(8, 7);
    writeat(11, 14, "Device's name   :");
    writeat(12, 14, "Primary address :");
    writeat(13, 14, "Interface code  :");
    writeat(9, 45, "\x12");
    writeat(12, 45, "\x12");
    writeat(13, 45, "\x12");
    int f = 1;
    for (;;) {
        helptopic = "comieee488";
        itemcolor(1, f, 5);
        writeat(9, 14, linktype >= 0 && linktype <= 10 ? linkname[linktype] : std::string(" "));
        itemcolor(2, f, 5);
        std::string name = gpibname.substr(0, 14);
        writeat(11, 35, name + std::string(14 - name.size(), ' '));
        itemcolor(3, f, 5);
        writeat(12, 33, "  " + rightalign(gpibaddress, 2) + "  ");
        itemcolor(4, f, 5);
        writeat(13, 33, "  " + rightalign(interfacecode, 2) + " ");
        itemcolor(5, f, 5);
        writeat(18, 13, "< OK >");
        itemcolor(6, f, 5);
        writeat(18, 23, "< RS232-C >");
        itemcolor(7, f, 5);
        writeat(18, 39, "< Cancel >");
        color(0, 7);
        writeat(16, 38, ieeeswitches());

        const int k = readkeycode();
        if (k == keyup) {
            if (f == 1 && linktype > 2)
                linktype = static_cast<int16_t>(linktype - 1);
            else if (f == 3)
                gpibaddress = static_cast<int16_t>(gpibaddress + 1 > 31 ? 0 : gpibaddress + 1);
            else if (f == 4)
                interfacecode = interfacecode + 1 > 16 ? 1 : interfacecode + 1;
        } else if (k == keydown) {
            // The link kinds with a name end at 4 ("To be defined").
            if (f == 1 && linktype >= 0 && linktype + 1 <= 10 && linkname[linktype + 1] != " " &&
                !linkname[linktype + 1].empty())
                linktype = static_cast<int16_t>(linktype + 1);
            else if (f == 3)
                gpibaddress = static_cast<int16_t>(gpibaddress - 1 < 0 ? 31 : gpibaddress - 1);
            else if (f == 4)
                interfacecode = interfacecode - 1 < 1 ? 16 : interfacecode - 1;
        } else if (k == keytab) {
            f = f == 7 ? 1 : f + 1;
        } else if (k == keyshifttab) {
            f = f == 1 ? 7 : f - 1;
        } else if (k == keyenter && f == 6) {
            keepnamefilled(keepname);
            linktype = 1;
            restorescreen(1);
            return lefthandover;
        } else if ((k == keyenter && f == 7) || k == keyesc) {
            linktype = keeptype;
            gpibaddress = keepaddress;
            gpibname = keepname;
            interfacecode = keepcode;
            restorescreen(1);
            return leftcancel;
        } else if (k == keyenter) {
            keepnamefilled(keepname);
            readmode = 1;
            hpibaddress = interfacecode * 100 + gpibaddress;
            reopen();
            restorescreen(1);
            return leftdone;
        } else if (k == keybackspace) {
            if (f == 2) {
                if (!gpibname.empty())
                    gpibname.pop_back();
                firstkey = false;
            }
        } else if (f == 2 && k > 32 && k <= 126) {
            // Printable characters only: a function or arrow key is no part of
            // a name, nor a blank, which separates the values of the settings line.
            if (firstkey) {
                gpibname.clear();
                firstkey = false;
            }
            if (gpibname.size() < 14)
                gpibname.push_back(static_cast<char>(k));
        }
    }
}

}  // namespace

std::string rsswitches()
{
    // Switches 1-3 baud rate, 4 data bits, 5 stop bits, 6-7 parity, 8 X ON/OFF, 9-10 always 0.
    std::string s;
    switch (baudrate) {
    case 300: s = threebits(0); break;
    case 600: s = threebits(1); break;
    case 1200: s = threebits(2); break;
    case 2000: s = threebits(3); break;
    case 2400: s = threebits(4); break;
    case 4800: s = threebits(5); break;
    case 9600: s = threebits(6); break;
    default: s = "   "; break;
    }
    s += databits == 7 ? "0" : databits == 8 ? "1" : " ";
    s += stopbits == 1 ? "0" : stopbits == 2 ? "1" : " ";
    s += parity == 0 ? "00" : parity == 1 ? "10" : parity == 2 ? "11" : "  ";
    s += xonxoff == 1 ? "1" : "0";
    s += "00";
    return s;
}

std::string ieeeswitches()
{
    // Switches 1-3 the lower octal digit of the primary address, 4-6 the
    // upper one, each least significant bit first; 7-10 always 0010.
    const unsigned a = static_cast<uint16_t>(gpibaddress);
    return threebits(static_cast<int>(a & 7)) + threebits(static_cast<int>((a >> 3) & 7)) + "0010";
}

namespace {

// The two dialogs hand over to each other in this loop rather than by
// calling each other, so that any number of hand-overs costs no stack. A
// hand-over neither closes nor opens the link, so after a Cancel the link is
// still the one the first dialog found, and so are its settings.
void linkdialogs(bool serial)
{
    keepfirst();
    for (;;) {
        const int how = serial ? rs232dialog() : ieeedialog();
        if (how == lefthandover) {
            serial = !serial;
            continue;
        }
        if (how == leftcancel)
            putfirstback();
        return;
    }
}

}  // namespace

void commrs232()
{
    procname = "commrs232";
    linkdialogs(true);
}

void comieee488()
{
    procname = "comieee488";
    linkdialogs(false);
}
