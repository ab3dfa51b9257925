// Saving the data set; the load is in data/dataload.cpp. A data file is ten
// header lines, one line per point 0..pointcount at fixed columns, and "END",
// every line ended by CR LF. A save writes a new file beside the old one,
// without a name until every byte is on disk, and only then renames it over
// the old one.
#include "data/datafile.h"
#include "data/datafile_impl.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/memory.h"
#include "acquisition/run.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/csv.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
#include "platform/files.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace datafileparts {

std::string mid(const std::string& s, size_t pos, size_t n)
{
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

bool hasoff(const std::string& line)
{
    return line.find("OFF") != std::string::npos;
}

// The text put at columns col.. (1-based) of line, padded first when short.
void putat(std::string& line, size_t col, std::string_view text)
{
    if (line.size() < col - 1 + text.size())
        line.resize(col - 1 + text.size(), ' ');
    line.replace(col - 1, text.size(), text);
}

// A message that names a path, the path shortened at its start so that the
// whole fits the message box.
std::string pathmessage(const std::string& before, const std::string& path, const std::string& after)
{
    constexpr size_t room = 68;
    std::string p = path;
    const size_t fixed = before.size() + after.size();
    if (fixed + p.size() > room && room > fixed + 2)
        p = ".." + p.substr(p.size() - (room - fixed - 2));
    return before + p + after;
}

// When datadir holds no file named exactly `name` but one whose name differs
// only in case, that one's name (the first in byte order when several).
void matchcase(std::string& name)
{
    plat::fileinfo there;
    std::vector<plat::folderentry> entries;
    if (plat::filelook(datapath(name), false, there) != ENOENT || plat::listfolder(datadir, entries) != 0)
        return;
    std::string found;
    for (const plat::folderentry& e : entries)
        if (::strcasecmp(e.name.c_str(), name.c_str()) == 0 && (found.empty() || found.compare(e.name) > 0))
            found = e.name;
    if (!found.empty())
        name = found;
}

void progressbox(const char* text)
{
    drawcadre(9, 14, 15, 45, 0, 7, 2);
    color(1, 7);
    writeat(11, 21, text);
}

// "File X.DAT saved" / "loaded" and the OK button; waits for a key.
void donebox(const std::string& name, const char* what)
{
    color(2, 7);
    const size_t pad = name.size() < 13 ? 13 - name.size() : 0;
    writeat(11, 19, "File " + name + " " + what + std::string(pad, ' '));
    color(15, 7);
    writeat(13, 27, "< OK >");
    readkeycode();
}

std::string failreason(int e)
{
    switch (e) {
    case ENOSPC: return "disk full";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large";
    case EACCES:
    case EPERM:
    case EROFS: return "no permission";
    default: return std::strerror(e);
    }
}

}  // namespace datafileparts

using namespace datafileparts;

namespace {

// ---- saving ----

// v in exactly `width` columns, right-aligned, in the exponent form with as
// many significant digits as fit ("1.234568E+12", "-1.2346E+10"): a value
// too wide for its field as a whole number, which would move the columns
// the loader reads. A value beyond the range of a double stands as the
// largest of its sign, one that is no number as 0, so that the file loads.
std::string exponentfield(double v, size_t width)
{
    if (std::isnan(v))
        v = 0;
    else if (std::isinf(v))
        v = std::copysign(DBL_MAX, v);
    char buf[64];
    for (int digits = static_cast<int>(width); digits >= 1; --digits) {
        int n = std::snprintf(buf, sizeof buf, "%.*E", digits - 1, v);
        if (n < 0 || static_cast<size_t>(n) > width)
            continue;
        if (!std::isfinite(std::strtod(buf, nullptr))) {
            // Rounded up past the largest double: one digit more, cut.
            n = std::snprintf(buf, sizeof buf, "%.*E", digits, v);
            char* const e = std::strchr(buf, 'E');
            std::memmove(e - 1, e, std::strlen(e) + 1);
            if (e[-2] == '.')
                std::memmove(e - 2, e - 1, std::strlen(e - 1) + 1);
            n = static_cast<int>(std::strlen(buf));
        }
        return std::string(width - static_cast<size_t>(n), ' ') + buf;
    }
    return std::string(width, ' ');
}

// v in the exponent form into the field of templ (blanks, then its
// positions).
void putwide(std::string& out, std::string_view templ, double v)
{
    const size_t width = templ.size() - templ.find('#');
    out.append(templ.size() - width, ' ');
    out += exponentfield(v, width);
}

// v rounded to a whole number into the field of templ, whose positions hold
// the whole numbers below tenpow (a minus sign taking one of them), or in
// the exponent form where it does not fit (and for no number at all).
inline void putnumber(std::string& out, std::string_view templ, double v, double tenpow)
{
    // Rounded half to even, as usingtext rounds: tenpow - 0.5 is the first
    // value that gives tenpow. A value that fits stands right-aligned after
    // the template's leading blanks as it would in the whole template.
    if (v < tenpow - 0.5 && v > 0.5 - tenpow / 10)
        putwhole(out, v, templ.size());
    else
        putwide(out, templ, v);
}

// One data line: index, abscissa, then the present channels' individual and
// cumulated values less the drift, each followed by its marker.
void dataline(std::string& out, int32_t i, bool cha, bool chb, double fa, double fb)
{
    const size_t k = static_cast<size_t>(i);
    const double d = i > 0 ? abscissa[k] - abscissa[k - 1] : 0.0;
    const double d0 = i > 0 ? abscissa[k] - abscissa[0] : 0.0;
    putwhole(out, i, 6);  // columns 1-6, ")" in 7
    out += ')';
    putnumber(out, " ##########", abscissa[k], 1e10);
    if (cha) {
        putnumber(out, "   ############", chana[k][1] - driftterm(fa, d), 1e12);
        putnumber(out, "   ############", chana[k][2] - driftterm(fa, d0), 1e12);
        out += flaga[k] == '!' ? '!' : ' ';
    }
    if (chb) {
        putnumber(out, "  ############", chanb[k][1] - driftterm(fb, d), 1e12);
        putnumber(out, "   ############", chanb[k][2] - driftterm(fb, d0), 1e12);
        out += flagb[k] == '!' ? '!' : ' ';
    }
    out += "\r\n";
}

// The last point a file of the data set holds: pointcount, but none beyond
// what the arrays of a present channel hold.
int32_t lastwritten()
{
    const bool cha = !hasoff(header[3].substr(0, 34)), chb = !hasoff(header[4].substr(0, 34));
    int64_t last = std::max<int64_t>(roundint(pointcount), 0);
    last = std::min<int64_t>(last, static_cast<int64_t>(abscissa.size()) - 1);
    if (cha)
        last = std::min<int64_t>(
            {last, static_cast<int64_t>(chana.size()) - 1, static_cast<int64_t>(flaga.size()) - 1});
    if (chb)
        last = std::min<int64_t>(
            {last, static_cast<int64_t>(chanb.size()) - 1, static_cast<int64_t>(flagb.size()) - 1});
    return static_cast<int32_t>(last);
}

}  // namespace

bool datafiletext(const std::string& name, std::string& out, std::array<std::string, 13>& h)
{
    procname = "datafiletext";
    h = header;
    h[1] =
        h[1].substr(0, 10) + "  " + name + "  " + (h[1].size() > 22 ? h[1].substr(h[1].size() - 22) : h[1]);
    h[2] = std::string(h[1].size(), '=');
    h[3] = h[3].substr(0, 34);
    h[4] = h[4].substr(0, 34);
    const bool cha = !hasoff(h[3]), chb = !hasoff(h[4]);
    if (cha)
        h[3] += textcha(3);
    if (chb)
        h[4] += textcha(4);
    procname = "datafiletext";
    const double fa = drift[1] / driftdivisor(abscissakind), fb = drift[2] / driftdivisor(abscissakind);
    if (abscissakind == 1)
        putat(h[9], 14, abscissaus == 1 ? " us" : " ms");
    else if (abscissakind == 2)
        putat(h[9], 14, "pls");
    const int32_t last = lastwritten();
    return guard([&] {
        out.clear();
        out.reserve(static_cast<size_t>(last + 1) * 81 + 1024);
        for (int i = 1; i <= 7; ++i)
            out += (h[i].size() >= 79 ? h[i].substr(0, 76) + ".." : h[i]) + "\r\n";
        for (int i = 8; i <= 10; ++i)
            out += " " + mid(h[i], 0, 17) + (cha ? mid(h[i], 17, 30) : "") + (chb ? mid(h[i], 47, 30) : "") +
                   "\r\n";
        for (int32_t i = 0; i <= last; ++i)
            dataline(out, i, cha, chb, fa, fb);
        out += "END\r\n";
    });
}

bool datanamerule(std::string& name)
{
    if (name.find('.') == std::string::npos)
        name = (name + ".DAT").substr(0, 12);
    const size_t dot = name.find('.');
    if (dot + 1 > 9 || name.size() > 12 || dot == 0)
        return false;
    for (const char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127)
            return false;
    return true;
}

std::string datapath(const std::string& name)
{
    if (!datadir.empty() && datadir.back() != '/')
        return datadir + "/" + name;
    return datadir + name;
}

int savedata()
{
    procname = "savedata";
    std::string name = datafilename;
    const bool valid = datanamerule(name);
    datafilename = name;
    if (!valid) {
        errormessage("File'n name not valid", 0);
        return -1;
    }
    matchcase(name);
    datafilename = name;
    const std::string path = datapath(name);

    // An existing file is replaced only when the operator says so, and never
    // when it is write-protected or a folder; a link gives way to the new
    // file, and the file it leads to stays.
    plat::fileinfo old;
    const bool exists = plat::filelook(path, false, old) == 0;
    if (exists && warningmessage("File " + name + " already exists : overwrite it ?", 0, 2) == 1)
        return -2;
    plat::newfile nf;
    if (plat::createbeside(path, plat::replacerule{}, nf) != 0) {
        errormessage(pathmessage("Can not open file ", path, ""), 0);
        return -3;
    }
    progressbox("Saving in progess");

    // A name ending in .CSV asks for the export of the data set instead of
    // the data file; it is no copy of the data set that could be loaded, so
    // the data stay unsaved and keep their title and header.
    const bool csv = csvname(name);
    std::string out;
    std::array<std::string, 13> h;
    const bool built = csv ? guard([&] { out = csvtext(0, lastwritten()); }) : datafiletext(name, out, h);
    procname = "savedata";
    int err = ENOMEM;
    if (!built)
        plat::dropnew(nf);
    else
        err = plat::putinplace(nf, out);
    if (err != 0) {
        errormessage(pathmessage("Can not write file ", path, " : " + failreason(err)), 0);
        return -3;
    }

    if (csv) {
        donebox(name, "saved");
        return 0;
    }
    for (int i = 1; i <= 4; ++i)
        header[i] = h[i];
    header[9] = h[9];
    datanotsaved = 0;
    donebox(name, "saved");
    datatitle = dataincomplete == 1 ? name + incompletemark : name;
    return 0;
}

double driftdivisor(int16_t kind)
{
    return kind == 2 ? 1.0 : 1000.0;
}

double driftterm(double perunit, double dx)
{
    return perunit == 0 ? 0.0 : perunit * dx;
}
