// Loading a data file: the file is opened, its header, the kind of its
// abscissae with the drift rates, its fast-mode line and its points are read
// and checked into arrays of their own, and memory takes them only once the
// whole file was good; a damaged file names its line and changes nothing.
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
#include "data/recovery.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
#include "platform/files.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

using namespace datafileparts;

namespace {

// ---- loading ----

// The line in `lines` holds a control character other than its end.
bool hascontrol(std::string_view line)
{
    // Eight bytes at a time: a byte below 32 borrows into its own top bit,
    // which a byte of 128 or more already has and so is masked out; a borrow
    // reaching the next byte only comes from a byte that was below 32.
    constexpr uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    size_t i = 0;
    for (; i + 8 <= line.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, line.data() + i, 8);
        if (((w - 32 * ones) & ~w & tops) != 0)
            return true;
    }
    for (; i < line.size(); ++i)
        if (static_cast<unsigned char>(line[i]) < 32)
            return true;
    return false;
}

// The number right-aligned in columns from..to (1-based) of line; false when
// the line ends before `to`, the field holds anything but one number, or
// the number is beyond the range of a double.
bool fieldnum(std::string_view line, size_t from, size_t to, double& value)
{
    if (line.size() < to)
        return false;
    const char* p = line.data() + from - 1;
    const char* const e = line.data() + to;
    while (p < e && *p == ' ')
        ++p;
    const char* const start = p;
    bool neg = false;
    if (p < e && (*p == '-' || *p == '+'))
        neg = *p++ == '-';
    // Past 15 digits v wraps unseen: only the text is read then.
    uint64_t v = 0;
    const char* const first = p;
    for (; p < e && static_cast<unsigned char>(*p - '0') < 10; ++p)
        v = v * 10 + static_cast<unsigned char>(*p - '0');
    int digits = static_cast<int>(p - first);
    if (p == e && digits > 0 && digits <= 15) {
        // Integers, as the program writes them, need no further reading.
        value = neg ? -static_cast<double>(v) : static_cast<double>(v);
        return true;
    }
    if (p < e && *p == '.')
        for (++p; p < e && *p >= '0' && *p <= '9'; ++p)
            ++digits;
    if (digits == 0)
        return false;
    if (p < e && (*p == 'E' || *p == 'e')) {
        ++p;
        if (p < e && (*p == '+' || *p == '-'))
            ++p;
        const char* const exp = p;
        while (p < e && *p >= '0' && *p <= '9')
            ++p;
        if (p == exp)
            return false;
    }
    if (p != e)
        return false;
    // A number beyond the range of a double is no value of the data set.
    char buf[linecap + 1];
    const size_t n = std::min(static_cast<size_t>(e - start), linecap);
    std::memcpy(buf, start, n);
    buf[n] = '\0';
    value = std::strtod(buf, nullptr);
    return std::isfinite(value);
}

// The point marker at column col: "!" or a blank; a line that ends before it
// (its trailing blank removed) has a blank. False for anything else.
bool fieldmark(std::string_view line, size_t col, char& mark)
{
    mark = line.size() >= col ? line[col - 1] : ' ';
    return mark == ' ' || mark == '!';
}

// The data set being read, put in place only when the whole file was good.
std::vector<double> newabscissa;
std::vector<std::array<double, 3>> newchana, newchanb;
std::vector<char> newflaga, newflagb;

void releasenew()
{
    std::vector<double>().swap(newabscissa);
    std::vector<std::array<double, 3>>().swap(newchana);
    std::vector<std::array<double, 3>>().swap(newchanb);
    std::vector<char>().swap(newflaga);
    std::vector<char>().swap(newflagb);
}

// The numbers and markers of one data line as the file has them.
struct pointline {
    double x = 0;
    double a[2] = {0, 0}, b[2] = {0, 0};  // individual, cumulated
    char ma = ' ', mb = ' ';
};

// One channel's block at its columns: individual value at from..from+11,
// cumulated at from+15..from+26, marker at from+27.
bool blockat(std::string_view line, size_t from, double* v, char& mark)
{
    return fieldnum(line, from, from + 11, v[0]) && fieldnum(line, from + 15, from + 26, v[1]) &&
           fieldmark(line, from + 27, mark);
}

// A data line read at the columns the program writes.
bool columnsline(std::string_view line, bool cha, bool chb, pointline& p)
{
    return fieldnum(line, colabs, colabsend, p.x) && (!cha || blockat(line, colabsend + 4, p.a, p.ma)) &&
           (!chb || blockat(line, (cha ? blockb_witha : blockb_alone) + 2, p.b, p.mb));
}

// A number field of a line read by its blank-separated fields, a "%" before
// it allowed.
bool wordnum(std::string_view word, double& v)
{
    if (!word.empty() && word[0] == '%')
        word.remove_prefix(1);
    return fieldnum(word, 1, word.size(), v);
}

// A data line read by its blank-separated fields, for lines whose numbers do
// not stand in their columns: earlier versions wrote a value too wide for
// its field whole after a "%", which moved the rest of the line. "<index>)",
// the abscissa, then per present channel its individual and cumulated
// values, the marker "!" right after the cumulated one.
bool wordsline(std::string_view line, bool cha, bool chb, pointline& p)
{
    std::string_view word[6];
    const size_t want = 2 + (cha ? 2 : 0) + (chb ? 2 : 0);
    size_t count = 0;
    for (size_t at = line.find_first_not_of(' '); at != std::string::npos;
         at = line.find_first_not_of(' ', at)) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (count == want)
            return false;
        word[count++] = line.substr(at, end - at);
        at = end;
    }
    if (count != want || word[0].size() < 2 || word[0].back() != ')' ||
        word[0].find_first_not_of("0123456789") != word[0].size() - 1 || !wordnum(word[1], p.x))
        return false;
    size_t w = 2;
    const auto block = [&](double* v, char& mark) {
        std::string_view cum = word[w + 1];
        mark = !cum.empty() && cum.back() == '!' ? '!' : ' ';
        if (mark == '!')
            cum.remove_suffix(1);
        const bool ok = wordnum(word[w], v[0]) && wordnum(cum, v[1]);
        w += 2;
        return ok;
    };
    return (!cha || block(p.a, p.ma)) && (!chb || block(p.b, p.mb));
}

// Textnum's reading of text (leading blanks skipped, the longest number at
// its start, 0 when there is none); false when that number is beyond the
// range of a double, which textnum would read as 0.
bool filenum(std::string_view text, double& value)
{
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    std::string num;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        num += text[i++];
    bool digits = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
        num += text[i];
    if (i < n && text[i] == '.')
        for (num += text[i++]; i < n && text[i] >= '0' && text[i] <= '9'; ++i, digits = true)
            num += text[i];
    value = 0;
    if (!digits)
        return true;
    if (i < n && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
        size_t j = i + 1;
        std::string e = "e";
        if (j < n && (text[j] == '+' || text[j] == '-'))
            e += text[j++];
        const size_t first = j;
        for (; j < n && text[j] >= '0' && text[j] <= '9'; ++j)
            e += text[j];
        if (j > first)
            num += e;
    }
    value = std::strtod(num.c_str(), nullptr);
    return std::isfinite(value);
}

// ---- loading, step by step ----
// A load opens the file, reads its header, the kind of its abscissae with the
// drift rates, its fast-mode line and then its points into the new* arrays;
// memory takes them only once all of it was good.

struct loadfile {
    std::string path;
    plat::linefile lines;
    std::array<std::string, 11> fileline;  // header lines 1..10 as the file has them
    int damaged = 0;                       // the file line found wrong, 0 none
    bool cha = true, chb = true;           // the channels the file holds
    int16_t kind = 1;                      // its abscissakind
    bool usfile = false;                   // time data in microseconds
    std::array<double, 3> drift = {0.0, 0.0, 0.0};
    // The fast-mode line's settings, those in force where it has none.
    bool cms = false, fastok = true;
    float rep = 0, inc = 0, period = 0;
    std::string time;
    int16_t arranged = 0;
    int32_t count = -1;  // the last point read, -1 none
    // Why the load failed, told as whybefore + path + whyafter.
    std::string whybefore, whyafter;
};

void loadfails(loadfile& lf, const std::string& before, const std::string& after)
{
    lf.whybefore = before;
    lf.whyafter = after;
}

// The file opened and its first line read: it must be a plain file (a FIFO
// or a device must not keep the load waiting) whose first line names the
// instrument. 0, or the result of loaddata with the reason in lf.
int openloaded(loadfile& lf)
{
    int fd = -1;
    const int err = plat::fileopenread(lf.path, true, fd);
    if (err != 0 && err != plat::errnotplain) {
        loadfails(lf, "File ", " not found");
        return -2;
    }
    plat::linesstart(lf.lines, fd, linecap);
    std::string first;
    if (err == 0 && plat::nextline(lf.lines)) {
        first = lf.lines.line;
        for (char& c : first)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (first.find("QMX") == std::string::npos) {
        plat::fileclose(fd);
        if (lf.lines.error != 0)
            loadfails(lf, "Can not read file ", " : " + failreason(lf.lines.error));
        else
            loadfails(lf, "File ", " not defined for QMX");
        return -3;
    }
    return 0;
}

// Header lines 1..10; a line too long, with a control character or missing
// makes the file damaged there.
void readheader(loadfile& lf)
{
    lf.fileline[1] = lf.lines.line;
    if (lf.lines.toolong || hascontrol(lf.lines.line))
        lf.damaged = 1;
    for (int i = 2; i <= 10 && lf.damaged == 0; ++i) {
        if (!plat::nextline(lf.lines) || lf.lines.toolong || hascontrol(lf.lines.line))
            lf.damaged = i;
        else
            lf.fileline[i] = lf.lines.line;
    }
}

// The channels (lines 3 and 4), the kind of abscissa (line 5) and the drift
// rates from column 43 of lines 3 and 4; a rate beyond the range of a
// double makes the file damaged. A file of microsecond abscissae (time data,
// unit " us" in line 9) shows its rates per second, 1000 times the rate per
// millisecond the program keeps for it; positions and trigger numbers have
// theirs per pulse whatever line 9 says.
void readkind(loadfile& lf)
{
    lf.cha = !hasoff(lf.fileline[3]);
    lf.chb = !hasoff(lf.fileline[4]);
    std::string kind = lf.fileline[5];
    for (char& c : kind)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    lf.kind = kind.find("ENCODER") != std::string::npos || kind.find("TRIGGER") != std::string::npos ? 2 : 1;
    lf.usfile = lf.kind == 1 && mid(lf.fileline[9], 14, 3) == " us";
    if (lf.damaged == 0 && lf.cha && !filenum(mid(lf.fileline[3], 42, std::string::npos), lf.drift[1]))
        lf.damaged = 3;
    if (lf.damaged == 0 && lf.chb && !filenum(mid(lf.fileline[4], 42, std::string::npos), lf.drift[2]))
        lf.damaged = 4;
    if (lf.usfile) {
        lf.drift[1] /= 1000;
        lf.drift[2] /= 1000;
    }
}

// The fast-mode line: "CMS,<repetitions>,<increment>,<0|1> per.: <period>[ms] Arra."
// Its settings are taken only as the fast-mode dialog could have made them;
// otherwise those in force stay, and the operator is told.
void readfastline(loadfile& lf)
{
    lf.rep = fastrepetitive;
    lf.inc = fastincrement;
    lf.period = fastperiod;
    lf.time = timemode;
    lf.arranged = arranged;
    const std::string& l7 = lf.fileline[7];
    lf.cms = l7.find("CMS") != std::string::npos;
    if (lf.damaged != 0 || !lf.cms)
        return;
    const size_t c1 = l7.find(','), c2 = c1 == std::string::npos ? c1 : l7.find(',', c1 + 1),
                 c3 = c2 == std::string::npos ? c2 : l7.find(',', c2 + 1),
                 p = c3 == std::string::npos ? c3 : l7.find(':', c3 + 1);
    if (p == std::string::npos) {
        lf.damaged = 7;
        return;
    }
    const std::string_view s(l7);
    double reps = 0, inc = 0, ref = 0, ms = 0;
    // The period follows ":" after the blank of its sign, in ms; the dialog
    // keeps it in whole microseconds.
    lf.fastok = filenum(s.substr(c1 + 1), reps) && filenum(s.substr(c2 + 1), inc) &&
                filenum(s.substr(c3 + 1), ref) && filenum(s.substr(p + 1), ms) &&
                fastsettingsok(reps, std::nearbyint(ms * 1000), inc);
    if (lf.fastok) {
        lf.rep = static_cast<float>(reps);
        lf.inc = static_cast<float>(inc);
        lf.time = ref != 0 ? "IFT" : "SSY";
        lf.period = static_cast<float>(std::nearbyint(ms * 1000));
    }
    lf.arranged = l7.find("Not") != std::string::npos ? 0 : 1;
}

// The data lines, up to "END", the end of the file or point 5200, into the
// new* arrays. A line is read at its columns, else by its fields; a value
// that is no number a double holds, with the drift added back, makes the
// file damaged. False when memory ran out.
bool readpoints(loadfile& lf)
{
    releasenew();
    if (lf.damaged != 0)
        return true;
    const double fa = lf.drift[1] / driftdivisor(lf.kind), fb = lf.drift[2] / driftdivisor(lf.kind);
    // A fault here can only be memory running out.
    return guard([&] {
        newabscissa.reserve(1024);
        int filelineno = 10;
        pointline pt;
        std::string_view line;
        while (lf.count < lastpoint && plat::nextview(lf.lines, line)) {
            ++filelineno;
            if (line.find("END") != std::string::npos)
                break;
            if (lf.lines.toolong || hascontrol(line) ||
                !(columnsline(line, lf.cha, lf.chb, pt) || wordsline(line, lf.cha, lf.chb, pt))) {
                lf.damaged = filelineno;
                return;
            }
            const double d = lf.count >= 0 ? pt.x - newabscissa.back() : 0.0;
            const double d0 = lf.count >= 0 ? pt.x - newabscissa.front() : 0.0;
            const std::array<double, 3> va = {0.0, pt.a[0] + driftterm(fa, d), pt.a[1] + driftterm(fa, d0)};
            const std::array<double, 3> vb = {0.0, pt.b[0] + driftterm(fb, d), pt.b[1] + driftterm(fb, d0)};
            if (!std::isfinite(va[1]) || !std::isfinite(va[2]) || !std::isfinite(vb[1]) ||
                !std::isfinite(vb[2])) {
                lf.damaged = filelineno;
                return;
            }
            newabscissa.push_back(pt.x);
            if (lf.cha) {
                newchana.push_back(va);
                newflaga.push_back(pt.ma);
            }
            if (lf.chb) {
                newchanb.push_back(vb);
                newflagb.push_back(pt.mb);
            }
            ++lf.count;
        }
    });
}

// Room for the points as the acquisition counts it.
bool roomforpoints(const loadfile& lf)
{
    const int32_t points = std::max(lf.count, 0);
    const double perpoint = lf.cha && lf.chb ? 40 : 24;
    return static_cast<double>(points) + 1 <= std::floor(memoryfree() / perpoint);
}

// The rest of an opened file, up to the room for its points; the file is
// closed. 0 ready to be taken, -3 damaged or unreadable, 1 not enough memory
// (the reason in lf, the new arrays released).
int readloaded(loadfile& lf)
{
    readheader(lf);
    readkind(lf);
    readfastline(lf);
    const bool ok = readpoints(lf);
    plat::fileclose(lf.lines.fd);
    if (!ok || lf.damaged != 0 || lf.lines.error != 0) {
        releasenew();
        if (ok && lf.lines.error != 0)
            loadfails(lf, "Can not read file ", " : " + failreason(lf.lines.error));
        else if (ok)
            loadfails(lf, "File ", " damaged at line " + std::to_string(lf.damaged));
        return ok ? -3 : 1;
    }
    if (!roomforpoints(lf)) {
        releasenew();
        return 1;
    }
    return 0;
}

// The loaded data set in place of the one in memory. Every array covers the
// points (at least 0..10); a channel the file does not hold is zero.
void takeloaded(loadfile& lf)
{
    const int32_t points = std::max(lf.count, 0);
    const size_t size = static_cast<size_t>(std::max(points, 10)) + 1;
    newabscissa.resize(size, 0.0);
    if (!lf.cha) {
        newchana.clear();
        newflaga.clear();
    }
    if (!lf.chb) {
        newchanb.clear();
        newflagb.clear();
    }
    newchana.resize(size, {0.0, 0.0, 0.0});
    newchanb.resize(size, {0.0, 0.0, 0.0});
    newflaga.resize(size, ' ');
    newflagb.resize(size, ' ');
    abscissa.swap(newabscissa);
    chana.swap(newchana);
    chanb.swap(newchanb);
    flaga.swap(newflaga);
    flagb.swap(newflagb);
    releasenew();
    pointcount = static_cast<float>(points);
    for (int i = 1; i <= 7; ++i)
        header[i] = lf.fileline[i];
    // The abscissa label over the first column belongs to the file's data.
    const std::string label = mid(lf.fileline[8], 10, 8);
    if (label == "    time" || label == "position" || label == " trigger")
        putat(header[8], 10, label);
    abscissakind = lf.kind;
    abscissaus = lf.usfile ? 1 : 0;
    if (lf.cms) {
        fastrepetitive = lf.rep;
        fastincrement = lf.inc;
        timemode = lf.time;
        fastperiod = lf.period;
        arranged = lf.arranged;
    }
    drift = lf.drift;
}

}  // namespace

int loaddata()
{
    procname = "loaddata";
    // An export is never read as a data file, and asks nothing first.
    if (std::string name = datafilename; datanamerule(name) && csvname(name)) {
        errormessage(name + " is an export : load " + name.substr(0, name.size() - 4) + ".DAT instead", 0);
        return -3;
    }
    if (datanotsaved == 1 && warningmessage("Last data not saved : continue ?", 0, 1) == 1)
        return 0;
    std::string name = datafilename;
    const bool valid = datanamerule(name);
    datafilename = name;
    if (!valid) {
        errormessage("File's name not valid", 0);
        return -1;
    }
    matchcase(name);
    datafilename = name;
    loadfile lf;
    lf.path = datapath(name);
    const int opened = openloaded(lf);
    if (opened != 0) {
        errormessage(pathmessage(lf.whybefore, lf.path, lf.whyafter), 0);
        return opened;
    }
    progressbox("Loading in progress");
    const int read = readloaded(lf);
    if (read != 0) {
        errormessage(read == 1 ? "Not enough memory" : pathmessage(lf.whybefore, lf.path, lf.whyafter), 0);
        return read == 1 ? 0 : read;
    }
    takeloaded(lf);
    ++dataversion;
    dataincomplete = 0;
    if (isrecoveryfile(lf.path)) {
        // The recovery copy is no file of the operator's: its data stay
        // unsaved, and it stays their copy until they are saved.
        datanotsaved = 1;
        recoverystate = 2;
        recoveredversion = dataversion;
    } else {
        datanotsaved = 0;
        recoverydrop();
    }
    donebox(name, "loaded");
    datatitle = name;
    if (!lf.fastok)
        errormessage("Fast mode settings of the file not valid : kept", 0);
    return 0;
}

int readdatafile(const std::string& path, std::string& why)
{
    procname = "readdatafile";
    why.clear();
    loadfile lf;
    lf.path = path;
    int result = openloaded(lf);
    if (result == 0)
        result = readloaded(lf);
    if (result != 0) {
        why = result == 1 ? "Not enough memory" : lf.whybefore + path + lf.whyafter;
        return result == 1 ? -4 : result;
    }
    takeloaded(lf);
    datanotsaved = 0;
    if (!lf.fastok)
        why = "Fast mode settings of the file not valid : kept";
    return 0;
}
