// The settings file QMXDESK.INI: one CR LF line per group of settings, read
// once at start-up (ioinit(1)) and written once at exit (ioinit(0)). The
// reader is lenient the way stored files expect; the writer never leaves a
// half-written file in place of a good one.
//
// The reader stores whatever 16-bit value a line holds: a link type of 12, a
// trigger mode of 99 or a COM port of -3 come through as they are. Every user
// of linktype, trsmode, chanmode, comport, parity and the other coded
// settings treats a value it does not know as no link, an empty text or no
// choice, and checks it before using it as an index.
#include "settings/inifile.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/globals.h"
#include "platform/files.h"
#include "ui/numtext.h"

namespace {

// A settings file is a few hundred bytes; anything beyond this is not one.
constexpr size_t maxinisize = 1 << 20;

// The keys of the original lines, in the order they are looked for. The first
// one that occurs anywhere in a line decides how the line is read, so a file
// name holding "SCREEN" on the OUTFILE line makes it a SCREEN_COLOR line:
// stored files rely on that.
const char* const inikeys[] = {"SCREEN",    "COMMODE", "RS232",    "IEEE",      "OUTFILE",
                               "CHANNEL",   "TRSMODE", "TRI",      "CROSSGRID", "REPETITIVE",
                               "INCREMENT", "PERIODE", "TIMEMODE", "BREAK"};

// "skip": everything up to and including the first blank goes, then the
// blanks that follow. Without a blank the text stays as it is.
void skip(std::string_view& rest)
{
    size_t b = rest.find(' ');
    if (b == std::string_view::npos)
        return;
    rest.remove_prefix(b + 1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
}

// "first value": the text up to and including the next blank, as a number.
// Without a blank the value is empty and reads as 0.
double firstvalue(std::string_view rest)
{
    size_t b = rest.find(' ');
    if (b == std::string_view::npos)
        return 0;
    return textnum(rest.substr(0, b + 1));
}

// A value that does not fit its setting leaves the setting as it was; like any
// failed step of the settings file it sets linkerror.
void setint16(int16_t& var, double v)
{
    if (!toint16(v, var))
        linkerror = 1;
}

void setint32(int32_t& var, double v)
{
    double r = std::nearbyint(v);
    if (std::isfinite(r) && r >= -2147483648.0 && r <= 2147483647.0)
        var = static_cast<int32_t>(r);
    else
        linkerror = 1;
}

void setreal(float& var, double v)
{
    if (std::isfinite(v) && std::fabs(v) <= FLT_MAX)
        var = static_cast<float>(v);
    else
        linkerror = 1;
}

// A text field ends at the next blank; without one there is no field.
void settext(std::string& var, std::string_view rest)
{
    size_t b = rest.find(' ');
    if (b == std::string_view::npos) {
        linkerror = 1;
        return;
    }
    var.assign(rest.substr(0, b));
}

// The Linux lines: "KEY value" with one blank, recognised only at the start of
// a line and before the original keys, so a device path holding "TRI" or
// "SCREEN" is still a device path. Returns true when the line is one of them.
bool linuxline(std::string_view line)
{
    static const char* const keys[] = {"COMPORT1", "COMPORT2", "COMPORT3", "COMPORT4",  "GPIBLIBRARY",
                                       "PRINTER",  "FRONTEND", "MEMORY",   "LINKTRACE", "SERIALDEVICES"};
    for (int k = 0; k < 10; ++k) {
        std::string_view key = keys[k];
        if (line.substr(0, key.size()) != key)
            continue;
        std::string_view value = line.substr(key.size());
        // LINKTRACE with no file name is the trace switched off.
        if (k == 8 && (value.empty() || value == " ")) {
            linktrace.clear();
            return true;
        }
        // "COMPORT1" with nothing after it, "PRINTERS x" or "MEMORY " are
        // claimed but change nothing.
        if (value.size() < 2 || value.front() != ' ') {
            linkerror = 1;
            return true;
        }
        value.remove_prefix(1);
        if (k < 4) {
            comportpath[k + 1].assign(value);
        } else if (k == 4) {
            gpiblibname.assign(value);
        } else if (k == 5) {
            printercmd.assign(value);
        } else if (k == 6) {
            frontendname.assign(value);
        } else if (k == 8) {
            linktrace.assign(value);
        } else if (k == 9) {
            serialfolders.assign(value);
        } else {
            double v = textnum(value);
            if (v >= 0 && v <= 9.0e15)
                memorybudget = std::floor(v);
            else
                linkerror = 1;
        }
        return true;
    }
    return false;
}

// One line of the file, without its line end. trirow is the first row of
// trigseq that the next TRI line fills.
void iniline(std::string_view line, int& trirow)
{
    if (linuxline(line))
        return;
    int key = -1;
    for (int k = 0; k < 14 && key < 0; ++k)
        if (line.find(inikeys[k]) != std::string_view::npos)
            key = k;
    std::string_view rest = line;
    switch (key) {
    case 0:  // SCREEN_COLOR  1  : 1 = COLOR, 0 = B/W
        skip(rest);
        setint16(colorscreen, firstvalue(rest));
        break;
    case 1:  // COMMODE  1 -- the number from the eighth character of the line on
        setint16(linktype, line.size() >= 8 ? textnum(line.substr(7)) : 0);
        break;
    case 2: {  // RS232  1  9600  8  1  0  0  0
        int16_t* vars[6] = {&comport, &baudrate, &databits, &stopbits, &parity, &xonxoff};
        for (int16_t* var : vars) {
            skip(rest);
            setint16(*var, firstvalue(rest));
        }
        skip(rest);
        setint16(serialreadmode, textnum(rest));
        break;
    }
    case 3:  // IEEE QMX  1  7  701
        skip(rest);
        settext(gpibname, rest);
        skip(rest);
        setint16(gpibaddress, firstvalue(rest));
        skip(rest);
        setint32(interfacecode, firstvalue(rest));
        skip(rest);
        setint32(hpibaddress, textnum(rest));
        break;
    case 4:  // OUTFILE QMX.DAT . *.DAT
        skip(rest);
        settext(datafilename, rest);
        skip(rest);
        // A Linux folder may hold blanks: it runs up to the blank before the
        // last word, the file mask.
        if (size_t last = rest.find_last_not_of(' '), b = rest.rfind(' ', last);
            last != std::string_view::npos && b != std::string_view::npos) {
            std::string_view dir = rest.substr(0, b);
            while (!dir.empty() && dir.back() == ' ')
                dir.remove_suffix(1);
            datadir.assign(dir);
            filemask.assign(rest.substr(b + 1));
            break;
        }
        settext(datadir, rest);
        skip(rest);
        filemask.assign(rest);
        break;
    case 5:  // CHANNEL  2  3  0  0
        skip(rest);
        setint16(channelboards, firstvalue(rest));
        skip(rest);
        setint16(chanmode, firstvalue(rest));
        skip(rest);
        setreal(gaina, firstvalue(rest));
        skip(rest);
        setreal(gainb, textnum(rest));
        break;
    case 6:  // TRSMODE  1  0  0
        skip(rest);
        setint16(trsmode, firstvalue(rest));
        skip(rest);
        setint16(readmode, firstvalue(rest));
        skip(rest);
        setreal(encodercycles, textnum(rest));
        break;
    case 7:  // TRI  1  0  25  10  0  0 -- rows r, r+1, r+2; seven lines hold rows 0..20
        if (trirow > 18)
            break;
        for (int cell = 0; cell < 6; ++cell) {
            skip(rest);
            int32_t& var = trigseq[trirow + cell / 2][1 + cell % 2];
            setint32(var, cell < 5 ? firstvalue(rest) : textnum(rest));
        }
        trirow += 3;
        break;
    case 8:  // CROSSGRID NO YES
        skip(rest);
        settext(showcross, rest);
        skip(rest);
        showgrid.assign(rest);
        break;
    case 9:  // REPETITIVE  1 -- the number must end in a blank, else 0
        skip(rest);
        setreal(fastrepetitive, firstvalue(rest));
        break;
    case 10:  // INCREMENT   0
        skip(rest);
        setreal(fastincrement, firstvalue(rest));
        break;
    case 11:  // PERIODE  0
        skip(rest);
        setreal(fastperiod, firstvalue(rest));
        break;
    case 12:  // TIMEMODE SSY -- trailing blanks kept
        skip(rest);
        timemode.assign(rest);
        break;
    case 13:  // BREAK YES or BREAK NO  (with its blank)
        skip(rest);
        breakonoverrange.assign(rest);
        break;
    default:  // none of the keys: not ours
        break;
    }
}

// The new file goes beside the file it replaces and takes its place only once
// it is complete and on the disk, so an interrupted write (a full disk, a file
// size limit, a kill) leaves the previous settings readable.
//
// Replacing is only done where the user could have written the old file in
// place: a rename needs just the folder's permission and would otherwise
// replace a file the user made read-only. A QMXDESK.INI that is a symbolic
// link (a settings file kept elsewhere) stays a link; the file it points to is
// replaced, and a link to nothing is left as it is.
bool writeinifile(const std::string& text)
{
    plat::replacerule rule;
    rule.followlink = true;
    rule.plainonly = true;
    plat::newfile nf;
    return plat::createbeside(inifilename, rule, nf) == 0 && plat::putinplace(nf, text) == 0;
}

// The whole file as bytes; false when it is missing, not a plain file (a FIFO
// would block the start) or cannot be read. Anything there but a missing file
// sets iniunreadable, and text holds what could be read.
bool readinifile(std::string& text)
{
    const int err = plat::readwhole(inifilename, maxinisize, text);
    plat::fileinfo there;
    // Mode 000, a folder we may not search, a link to nothing, a folder, a
    // FIFO, a file too large to be one: not ours to overwrite.
    if (err != 0 && (err != ENOENT || plat::filelook(inifilename, false, there) == 0))
        iniunreadable = 1;
    return err == 0;
}

}  // namespace

std::string initext()
{
    const std::string crlf = "\r\n";
    std::string t;
    t += "SCREEN_COLOR " + listnum(colorscreen) + " : 1 = COLOR, 0 = B/W" + crlf;
    t += "COMMODE " + listnum(linktype) + crlf;
    t += "RS232 " + listnum(comport) + listnum(baudrate) + listnum(databits) + listnum(stopbits) +
         listnum(parity) + listnum(xonxoff) + listnum(serialreadmode) + crlf;
    t += "IEEE " + gpibname + " " + listnum(gpibaddress) + listnum(interfacecode) + listnum(hpibaddress) +
         crlf;
    t += "OUTFILE " + datafilename + " " + datadir + " " + filemask + crlf;
    t += "CHANNEL " + listnum(channelboards) + listnum(chanmode) + listnum(gaina) + listnum(gainb) + crlf;
    t += "TRSMODE " + listnum(trsmode) + listnum(readmode) + listnum(encodercycles) + crlf;
    t += "CROSSGRID " + showcross + " " + showgrid + crlf;
    t += "REPETITIVE " + listnum(fastrepetitive) + crlf;
    t += "INCREMENT  " + listnum(fastincrement) + crlf;
    t += "PERIODE " + listnum(fastperiod) + crlf;
    t += "TIMEMODE " + timemode + crlf;
    t += "BREAK " + breakonoverrange + crlf;
    for (int r = 0; r <= 18; r += 3) {
        t += "TRI ";
        for (int row = r; row < r + 3; ++row)
            t += listnum(trigseq[row][1]) + listnum(trigseq[row][2]);
        t += crlf;
    }
    for (int i = 1; i <= 4; ++i)
        t += "COMPORT" + std::to_string(i) + " " + comportpath[i] + crlf;
    t += "GPIBLIBRARY " + gpiblibname + crlf;
    t += "PRINTER " + printercmd + crlf;
    t += "FRONTEND " + frontendname + crlf;
    t += "MEMORY " + cmdnum(memorybudget) + crlf;
    t += "LINKTRACE " + linktrace + crlf;
    // Written only once changed, so that a file of defaults stays as it was.
    if (serialfolders != defaultserialfolders)
        t += "SERIALDEVICES " + serialfolders + crlf;
    return t;
}

void iniparse(const std::string& text)
{
    int trirow = 0;
    size_t pos = 0;
    // A line ends at CR LF, or at a lone CR or LF from a file edited elsewhere.
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        iniline(std::string_view(text).substr(pos, end - pos), trirow);
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
}

void ioinit(int direction)
{
    procname = "ioinit";
    if (direction == 0) {
        linkerror = 0;
        // A file that was there but could not be read holds settings we never
        // saw: writing the defaults over it would lose them for good.
        if (iniunreadable != 0 || !writeinifile(initext()))
            linkerror = 1;
    } else if (direction == 1) {
        linkerror = 0;
        iniunreadable = 0;
        std::string text;
        if (!readinifile(text))
            linkerror = 1;
        iniparse(text);
    }
}
