// Saving and loading the data set. A data file is ten header lines, one
// line per point 0..pointcount at fixed columns, and "END", every line ended
// by CR LF. A save writes a new file beside the old one and renames it over
// the old one only once every byte is on disk; a load reads and checks the
// whole file before it replaces anything in memory.
#include "data/datafile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/readback.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "instrument/channel.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

constexpr int32_t lastpoint = 5200;  // a file holds points 0..5200 at most
constexpr size_t linecap = 512;      // longer lines are not lines of a data file

// Columns (1-based) of a data line. With channel A its block is 19..49;
// channel B's block starts at 50, or at 19 without A.
constexpr size_t colabs = 9, colabsend = 18;
constexpr size_t blockb_witha = 50, blockb_alone = 19;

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
    struct stat st;
    if (::lstat(datapath(name).c_str(), &st) == 0 || errno != ENOENT)
        return;
    DIR* d = ::opendir(datadir.empty() ? "." : datadir.c_str());
    if (!d)
        return;
    std::string found;
    while (const dirent* e = ::readdir(d))
        if (::strcasecmp(e->d_name, name.c_str()) == 0 && (found.empty() || found.compare(e->d_name) > 0))
            found = e->d_name;
    ::closedir(d);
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

// ---- saving ----

// Writes all of text to fd; false with errno set when the disk refused.
bool writeall(int fd, const std::string& text)
{
    constexpr size_t chunk = 1 << 16;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t w = ::write(fd, text.data() + done, std::min(chunk, text.size() - done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

// Creates a new file in dir, ".<name>.<number>.tmp" (hidden from the
// listing), that no one else can have made or planted: a link of that name
// is never followed. Its path, or empty with errno set.
std::string createtemp(const std::string& dir, const std::string& name, int& fd)
{
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const unsigned long tag =
            (static_cast<unsigned long>(ts.tv_nsec) << 8) ^ (static_cast<unsigned long>(::getpid()) << 20) ^ ++counter;
        const std::string tmp = dir + "." + name + "." + std::to_string(tag % 0xFFFFFFFFul) + ".tmp";
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return tmp;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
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

// One data line: index, abscissa, then the present channels' individual and
// cumulated values less the drift, each followed by its marker. False when a
// number is wider than its column: it would shift the columns the loader
// reads, and the file could not be read back.
bool dataline(std::string& out, int32_t i, bool cha, bool chb, double fa, double fb)
{
    const size_t k = static_cast<size_t>(i);
    const double d = i > 0 ? abscissa[k] - abscissa[k - 1] : 0.0;
    const double d0 = i > 0 ? abscissa[k] - abscissa[0] : 0.0;
    const size_t from = out.size();
    out += usingtext(" #####)", i);
    out += usingtext(" ##########", abscissa[k]);
    if (cha) {
        out += usingtext("   ############", chana[k][1] - fa * d);
        out += usingtext("   ############", chana[k][2] - fa * d0);
        out += flaga[k] == '!' ? '!' : ' ';
    }
    if (chb) {
        out += usingtext("  ############", chanb[k][1] - fb * d);
        out += usingtext("   ############", chanb[k][2] - fb * d0);
        out += flagb[k] == '!' ? '!' : ' ';
    }
    const size_t width = 18 + (cha ? 31 : 0) + (chb ? 30 : 0);
    const bool fits = out.size() - from == width;
    out += "\r\n";
    return fits;
}

// ---- loading: the file line by line ----
// A line ends at CR LF, a lone CR or a lone LF; character 26 ends the file
// as it ended files on the PC. Lines longer than linecap are not kept: the
// file is then no data file and is refused.

int rfd = -1;
char rbuf[1 << 16];
size_t rpos = 0, rlen = 0;
bool rended = false, rskiplf = false;
std::string rline;     // the line, without its end
bool rlong = false;    // the line ran past linecap (rline holds its start)
bool rcontrol = false; // a control character in the line

void readstart(int fd)
{
    rfd = fd;
    rpos = rlen = 0;
    rended = rskiplf = false;
}

bool readfill()
{
    if (rended)
        return false;
    for (;;) {
        const ssize_t r = ::read(rfd, rbuf, sizeof rbuf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            rended = true;
            return false;
        }
        rpos = 0;
        rlen = static_cast<size_t>(r);
        return true;
    }
}

// The next line into rline; false when the file has none left.
bool readline()
{
    rline.clear();
    rlong = rcontrol = false;
    bool any = false;
    for (;;) {
        if (rpos >= rlen && !readfill())
            return any;
        if (rskiplf) {
            rskiplf = false;
            if (rbuf[rpos] == '\n') {
                ++rpos;
                continue;
            }
        }
        size_t p = rpos;
        bool ctrl = false;
        char c = 0;
        for (; p < rlen; ++p) {
            c = rbuf[p];
            if (static_cast<unsigned char>(c) < 32) {
                if (c == '\r' || c == '\n' || c == 26)
                    break;
                ctrl = true;
            }
        }
        rcontrol |= ctrl;
        const size_t n = p - rpos;
        if (n > 0) {
            any = true;
            if (rline.size() + n > linecap) {
                rline.append(rbuf + rpos, linecap - rline.size());
                rlong = true;
                return true;
            }
            rline.append(rbuf + rpos, n);
        }
        rpos = p;
        if (p >= rlen)
            continue;
        ++rpos;
        if (c == 26) {
            rended = true;
            rpos = rlen;
            return any;
        }
        rskiplf = c == '\r';
        return true;
    }
}

// The number right-aligned in columns from..to (1-based) of line; false when
// the line ends before `to` or the field holds anything but one number.
bool fieldnum(const std::string& line, size_t from, size_t to, double& value)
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
    int64_t v = 0;
    int digits = 0;
    for (; p < e && *p >= '0' && *p <= '9'; ++p, ++digits)
        if (digits < 18)
            v = v * 10 + (*p - '0');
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
    value = textnum(std::string_view(start, static_cast<size_t>(e - start)));
    return true;
}

// The point marker at column col: "!" or a blank; a line that ends before it
// (its trailing blank removed) has a blank. False for anything else.
bool fieldmark(const std::string& line, size_t col, char& mark)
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

// One channel's block of a data line, individual value at from..from+11 and
// cumulated at from+15..from+26, marker at from+27: stored with the drift
// added back.
bool readblock(const std::string& line, size_t from, double f, double d, double d0,
               std::vector<std::array<double, 3>>& chan, std::vector<char>& flag)
{
    double ind = 0, cum = 0;
    char mark = ' ';
    if (!fieldnum(line, from, from + 11, ind) || !fieldnum(line, from + 15, from + 26, cum) ||
        !fieldmark(line, from + 27, mark))
        return false;
    chan.push_back({0.0, ind + f * d, cum + f * d0});
    flag.push_back(mark);
    return true;
}

}  // namespace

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
    // when it is write-protected or not a file.
    struct stat old{};
    const bool exists = ::lstat(path.c_str(), &old) == 0;
    if (exists && warningmessage("File " + name + " already exists : overwrite it ?", 0, 2) == 1)
        return -2;
    if (exists && (S_ISDIR(old.st_mode) || (S_ISREG(old.st_mode) && ::access(path.c_str(), W_OK) != 0))) {
        errormessage(pathmessage("Can not open file ", path, ""), 0);
        return -3;
    }
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    int fd = -1;
    const std::string tmp = createtemp(dir, name, fd);
    if (tmp.empty()) {
        errormessage(pathmessage("Can not open file ", path, ""), 0);
        return -3;
    }
    if (exists && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);
    progressbox("Saving in progess");

    // The header lines as the file carries them; memory takes them only
    // once the file is saved.
    std::array<std::string, 13> h = header;
    h[1] = h[1].substr(0, 10) + "  " + name + "  " + (h[1].size() > 22 ? h[1].substr(h[1].size() - 22) : h[1]);
    h[2] = std::string(h[1].size(), '=');
    h[3] = h[3].substr(0, 34);
    h[4] = h[4].substr(0, 34);
    const bool cha = !hasoff(h[3]), chb = !hasoff(h[4]);
    if (cha)
        h[3] += textcha(3);
    if (chb)
        h[4] += textcha(4);
    procname = "savedata";
    const double fa = abscissakind == 1 ? drift[1] / 1000 : drift[1];
    const double fb = abscissakind == 1 ? drift[2] / 1000 : drift[2];
    if (abscissakind == 1)
        putat(h[9], 14, abscissaus == 1 ? " us" : " ms");
    else if (abscissakind == 2)
        putat(h[9], 14, "pls");

    // Points beyond what the arrays hold are not written.
    int64_t last = std::max<int64_t>(roundint(pointcount), 0);
    last = std::min<int64_t>(last, static_cast<int64_t>(abscissa.size()) - 1);
    if (cha)
        last = std::min<int64_t>({last, static_cast<int64_t>(chana.size()) - 1,
                                  static_cast<int64_t>(flaga.size()) - 1});
    if (chb)
        last = std::min<int64_t>({last, static_cast<int64_t>(chanb.size()) - 1,
                                  static_cast<int64_t>(flagb.size()) - 1});

    std::string out;
    bool fits = true;
    bool built = guard([&] {
        out.reserve(static_cast<size_t>(last + 1) * 81 + 1024);
        for (int i = 1; i <= 7; ++i)
            out += (h[i].size() >= 79 ? h[i].substr(0, 76) + ".." : h[i]) + "\r\n";
        for (int i = 8; i <= 10; ++i)
            out += " " + mid(h[i], 0, 17) + (cha ? mid(h[i], 17, 30) : "") + (chb ? mid(h[i], 47, 30) : "") + "\r\n";
        for (int32_t i = 0; i <= last && fits; ++i)
            fits = dataline(out, i, cha, chb, fa, fb);
        out += "END\r\n";
    });
    if (built && !fits) {
        ::close(fd);
        ::unlink(tmp.c_str());
        errormessage(pathmessage("Can not write file ", path, " : value too wide"), 0);
        return -3;
    }
    int err = ENOMEM;
    bool saved = built && writeall(fd, out);
    if (saved && ::fsync(fd) != 0)
        saved = false;
    if (!saved)
        err = errno;
    if (::close(fd) != 0 && saved) {
        saved = false;
        err = errno;
    }
    if (saved && ::rename(tmp.c_str(), path.c_str()) != 0) {
        saved = false;
        err = errno;
    }
    if (!saved) {
        ::unlink(tmp.c_str());
        errormessage(pathmessage("Can not write file ", path, " : " + failreason(err)), 0);
        return -3;
    }
    // The new name in the folder is on disk too.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }

    for (int i = 1; i <= 4; ++i)
        header[i] = h[i];
    header[9] = h[9];
    datanotsaved = 0;
    donebox(name, "saved");
    datatitle = name;
    return 0;
}

int loaddata()
{
    procname = "loaddata";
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
    const std::string path = datapath(name);

    // A fifo or a device must not keep the load waiting: the file is opened
    // without waiting and must then be a plain file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errormessage(pathmessage("File ", path, " not found"), 0);
        return -2;
    }
    struct stat st{};
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    readstart(fd);
    std::string first;
    bool any = plain && readline();
    if (any) {
        first = rline;
        for (char& c : first)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    if (!any || first.find("QMX") == std::string::npos) {
        ::close(fd);
        errormessage(pathmessage("File ", path, " not defined for QMX"), 0);
        return -3;
    }
    progressbox("Loading in progress");

    // Header lines 1..10 as the file has them.
    std::array<std::string, 11> fileline;
    int damaged = 0;  // the file line found wrong, 0 none
    fileline[1] = rline;
    if (rlong || rcontrol)
        damaged = 1;
    for (int i = 2; i <= 10 && damaged == 0; ++i) {
        if (!readline() || rlong || rcontrol)
            damaged = i;
        else
            fileline[i] = rline;
    }
    const bool cha = !hasoff(fileline[3]), chb = !hasoff(fileline[4]);
    std::string kind = fileline[5];
    for (char& c : kind)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const int16_t newkind =
        kind.find("ENCODER") != std::string::npos || kind.find("TRIGGER") != std::string::npos ? 2 : 1;

    // The fast-mode line: "CMS,<repetitions>,<increment>,<0|1> per.: <period>[ms] Arra."
    const std::string& l7 = fileline[7];
    const bool cms = l7.find("CMS") != std::string::npos;
    float newrep = fastrepetitive, newinc = fastincrement, newperiod = fastperiod;
    std::string newtime = timemode;
    int16_t newarranged = arranged;
    if (damaged == 0 && cms) {
        const size_t c1 = l7.find(','), c2 = c1 == std::string::npos ? c1 : l7.find(',', c1 + 1),
                     c3 = c2 == std::string::npos ? c2 : l7.find(',', c2 + 1),
                     p = c3 == std::string::npos ? c3 : l7.find(':', c3 + 1);
        if (p == std::string::npos) {
            damaged = 7;
        } else {
            const std::string_view s(l7);
            newrep = static_cast<float>(textnum(s.substr(c1 + 1)));
            newinc = static_cast<float>(textnum(s.substr(c2 + 1)));
            newtime = textnum(s.substr(c3 + 1)) != 0 ? "IFT" : "SSY";
            // The period follows ":" after the blank of its sign.
            newperiod = static_cast<float>(textnum(s.substr(p + 1)) * 1000);
            newarranged = l7.find("Not") != std::string::npos ? 0 : 1;
        }
    }

    // Drift rates from column 43 of lines 3 and 4. A file of microsecond
    // abscissae (unit " us" in line 9) shows its rates per second, which is
    // 1000 times the rate per millisecond the program keeps for it.
    const bool usfile = mid(fileline[9], 14, 3) == " us";
    std::array<double, 3> newdrift = {0.0, 0.0, 0.0};
    if (cha)
        newdrift[1] = textnum(mid(fileline[3], 42, std::string::npos));
    if (chb)
        newdrift[2] = textnum(mid(fileline[4], 42, std::string::npos));
    if (usfile) {
        newdrift[1] /= 1000;
        newdrift[2] /= 1000;
    }
    const double fa = newkind == 1 || usfile || (cms && trsmode == 2 && newrep > 1) ? newdrift[1] / 1000 : newdrift[1];
    const double fb = newkind == 1 || usfile || (cms && trsmode == 2 && newrep > 1) ? newdrift[2] / 1000 : newdrift[2];

    // The data lines, up to "END", the end of the file or point 5200.
    releasenew();
    int32_t count = -1;
    // A fault here can only be memory running out.
    const bool ok = damaged != 0 || guard([&] {
        newabscissa.reserve(1024);
        const size_t colb = cha ? blockb_witha : blockb_alone;
        int filelineno = 10;
        while (count < lastpoint && readline()) {
            ++filelineno;
            if (rline.find("END") != std::string::npos)
                break;
            double x = 0;
            if (rlong || rcontrol || !fieldnum(rline, colabs, colabsend, x)) {
                damaged = filelineno;
                return;
            }
            const double d = count >= 0 ? x - newabscissa.back() : 0.0;
            const double d0 = count >= 0 ? x - newabscissa.front() : 0.0;
            newabscissa.push_back(x);
            if ((cha && !readblock(rline, colabsend + 4, fa, d, d0, newchana, newflaga)) ||
                (chb && !readblock(rline, colb + 2, fb, d, d0, newchanb, newflagb))) {
                damaged = filelineno;
                return;
            }
            ++count;
        }
    });
    ::close(fd);
    rfd = -1;
    if (!ok || damaged != 0) {
        releasenew();
        errormessage(ok ? pathmessage("File ", path, " damaged at line " + std::to_string(damaged))
                        : std::string("Not enough memory"),
                     0);
        return ok ? -3 : 0;
    }

    // Room for the points as the acquisition counts it.
    const int32_t points = std::max(count, 0);
    const double perpoint = cha && chb ? 40 : 24;
    if (static_cast<double>(points) + 1 > std::floor(memoryfree() / perpoint)) {
        releasenew();
        errormessage("Not enough memory", 0);
        return 0;
    }

    // Every array covers the points (at least 0..10); a channel the file
    // does not hold is zero.
    const size_t size = static_cast<size_t>(std::max(points, 10)) + 1;
    newabscissa.resize(size, 0.0);
    if (!cha) {
        newchana.clear();
        newflaga.clear();
    }
    if (!chb) {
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
        header[i] = fileline[i];
    // The abscissa label over the first column belongs to the file's data.
    const std::string label = mid(fileline[8], 10, 8);
    if (label == "    time" || label == "position" || label == " trigger")
        putat(header[8], 10, label);
    abscissakind = newkind;
    abscissaus = newkind == 1 && usfile ? 1 : 0;
    if (cms) {
        fastrepetitive = newrep;
        fastincrement = newinc;
        timemode = newtime;
        fastperiod = newperiod;
        arranged = newarranged;
    }
    drift = newdrift;

    datanotsaved = 0;
    donebox(name, "loaded");
    datatitle = name;
    return 0;
}
