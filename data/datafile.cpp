// Saving and loading the data set. A data file is ten header lines, one
// line per point 0..pointcount at fixed columns, and "END", every line ended
// by CR LF. A save writes a new file beside the old one, without a name
// until every byte is on disk, and only then renames it over the old one; a
// load reads and checks the whole file before it replaces anything in memory.
#include "data/datafile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "acquisition/memory.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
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

// ---- the new file beside the old one ----
// All a save does with its new file: making it, and putting it in place.

// The time the program started (its static initialisation): a temporary
// file of a save older than this was left by an earlier run.
const std::time_t programstart = std::time(nullptr);

// A hidden name beside the file `name` in dir, ".<name>.<number>.tmp", not
// shown by the listing; the number differs from call to call.
std::string tempname(const std::string& dir, const std::string& name)
{
    static unsigned counter = 0;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const unsigned long tag =
        (static_cast<unsigned long>(ts.tv_nsec) << 8) ^ (static_cast<unsigned long>(::getpid()) << 20) ^ ++counter;
    return dir + "." + name + "." + std::to_string(tag % 0xFFFFFFFFul) + ".tmp";
}

// True when entry is a temporary file name of a save of `name`.
bool istempof(const char* entry, const std::string& name)
{
    const size_t n = std::strlen(entry);
    if (n < name.size() + 7 || entry[0] != '.' || std::strncmp(entry + 1, name.c_str(), name.size()) != 0 ||
        entry[name.size() + 1] != '.' || std::strcmp(entry + n - 4, ".tmp") != 0)
        return false;
    const char* p = entry + name.size() + 2;
    const char* const end = entry + n - 4;
    if (p == end)
        return false;
    for (; p < end; ++p)
        if (*p < '0' || *p > '9')
            return false;
    return true;
}

// Removes the temporary files of saves of `name` in dir that a save killed
// in an earlier run left: plain files of this user, last written before the
// program started (a save running now in another instance writes its own).
void dropstale(const std::string& dir, const std::string& name)
{
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (!istempof(e->d_name, name))
            continue;
        const std::string path = dir + e->d_name;
        struct stat st{};
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_mtime < programstart)
            ::unlink(path.c_str());
    }
    ::closedir(d);
}

// A new file under a hidden name beside `name` in dir, that no one else can
// have made or planted: a link of that name is never followed. Its path, or
// empty with errno set.
std::string createnamed(const std::string& dir, const std::string& name, int& fd)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = tempname(dir, name);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0)
            return tmp;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// Gives the unnamed file fd a hidden name beside `name` in dir; the name, or
// empty with errno set. The kernel links an open file by its descriptor
// (older kernels only for those who may read any file), else through /proc.
std::string linkunnamed(int fd, const std::string& dir, const std::string& name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = tempname(dir, name);
        if (::linkat(fd, "", AT_FDCWD, tmp.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0))
            return tmp;
        if (errno != EEXIST)
            return std::string();
    }
    errno = EEXIST;
    return std::string();
}

// A new file beside the one it is to replace: its descriptor, and the
// hidden name it was made under (empty while it has none).
struct newfile {
    int fd = -1;
    std::string tmp;
};

// Makes the new file for a save of `name` in dir (empty or ending in "/").
// It has no name while it is written (O_TMPFILE), so that a save killed
// meanwhile leaves nothing behind; where the file system cannot make such
// files it gets a hidden name, and those an earlier run left are removed
// first. 0, or the errno of the failure.
int createbeside(const std::string& dir, const std::string& name, newfile& f)
{
    f.tmp.clear();
    f.fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (f.fd >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR)
        return errno;
    dropstale(dir, name);
    f.tmp = createnamed(dir, name, f.fd);
    return f.tmp.empty() ? errno : 0;
}

// Gives up the new file: nothing of it stays.
void dropnew(newfile& f)
{
    ::close(f.fd);
    if (!f.tmp.empty())
        ::unlink(f.tmp.c_str());
    f.fd = -1;
    f.tmp.clear();
}

// Writes text into the new file, with the mode bits of the file replaced
// (mode -1 for none), flushes it to disk and only then renames it over
// `name` in dir, so that the old file stays whole until the new one is
// complete; a link of that name is replaced, never written through. 0, or
// the errno of the failure, the new file then gone.
int replaceatomically(newfile& f, const std::string& dir, const std::string& name, const std::string& text, int mode)
{
    for (;;) {
        if (mode >= 0)
            ::fchmod(f.fd, static_cast<mode_t>(mode));
        int err = writeall(f.fd, text) && ::fsync(f.fd) == 0 ? 0 : errno;
        if (err == 0 && f.tmp.empty()) {
            f.tmp = linkunnamed(f.fd, dir, name);
            if (f.tmp.empty() && (errno == ENOENT || errno == EPERM)) {
                // No way to link it here (no /proc, or a file system without
                // links): written again under a hidden name.
                dropnew(f);
                dropstale(dir, name);
                f.tmp = createnamed(dir, name, f.fd);
                if (f.tmp.empty())
                    return errno;
                continue;
            }
            if (f.tmp.empty())
                err = errno;
        }
        if (::close(f.fd) != 0 && err == 0)
            err = errno;
        f.fd = -1;
        if (err == 0 && ::rename(f.tmp.c_str(), (dir + name).c_str()) != 0)
            err = errno;
        if (err != 0) {
            if (!f.tmp.empty())
                ::unlink(f.tmp.c_str());
            f.tmp.clear();
            return err;
        }
        break;
    }
    f.tmp.clear();
    // The new name in the folder is on disk too.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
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
    // value that gives tenpow.
    if (v < tenpow - 0.5 && v > 0.5 - tenpow / 10)
        out += usingtext(templ, v);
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
    out += usingtext(" #####)", i);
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
// the line ends before `to`, the field holds anything but one number, or
// the number is beyond the range of a double.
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

// The numbers and markers of one data line as the file has them.
struct pointline {
    double x = 0;
    double a[2] = {0, 0}, b[2] = {0, 0};  // individual, cumulated
    char ma = ' ', mb = ' ';
};

// One channel's block at its columns: individual value at from..from+11,
// cumulated at from+15..from+26, marker at from+27.
bool blockat(const std::string& line, size_t from, double* v, char& mark)
{
    return fieldnum(line, from, from + 11, v[0]) && fieldnum(line, from + 15, from + 26, v[1]) &&
           fieldmark(line, from + 27, mark);
}

// A data line read at the columns the program writes.
bool columnsline(const std::string& line, bool cha, bool chb, pointline& p)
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
    const std::string s(word);
    return fieldnum(s, 1, s.size(), v);
}

// A data line read by its blank-separated fields, for lines whose numbers do
// not stand in their columns: earlier versions wrote a value too wide for
// its field whole after a "%", which moved the rest of the line. "<index>)",
// the abscissa, then per present channel its individual and cumulated
// values, the marker "!" right after the cumulated one.
bool wordsline(const std::string& line, bool cha, bool chb, pointline& p)
{
    std::string_view word[6];
    const size_t want = 2 + (cha ? 2 : 0) + (chb ? 2 : 0);
    size_t count = 0;
    for (size_t at = line.find_first_not_of(' '); at != std::string::npos; at = line.find_first_not_of(' ', at)) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (count == want)
            return false;
        word[count++] = std::string_view(line).substr(at, end - at);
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
    newfile nf;
    if (createbeside(dir, name, nf) != 0) {
        errormessage(pathmessage("Can not open file ", path, ""), 0);
        return -3;
    }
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
    const double fa = drift[1] / driftdivisor(abscissakind), fb = drift[2] / driftdivisor(abscissakind);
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
    const bool built = guard([&] {
        out.reserve(static_cast<size_t>(last + 1) * 81 + 1024);
        for (int i = 1; i <= 7; ++i)
            out += (h[i].size() >= 79 ? h[i].substr(0, 76) + ".." : h[i]) + "\r\n";
        for (int i = 8; i <= 10; ++i)
            out += " " + mid(h[i], 0, 17) + (cha ? mid(h[i], 17, 30) : "") + (chb ? mid(h[i], 47, 30) : "") + "\r\n";
        for (int32_t i = 0; i <= last; ++i)
            dataline(out, i, cha, chb, fa, fb);
        out += "END\r\n";
    });
    int err = ENOMEM;
    if (!built)
        dropnew(nf);
    else
        err = replaceatomically(nf, dir, name, out, exists && S_ISREG(old.st_mode) ? old.st_mode & 07777 : -1);
    if (err != 0) {
        errormessage(pathmessage("Can not write file ", path, " : " + failreason(err)), 0);
        return -3;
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

    // Drift rates from column 43 of lines 3 and 4; a rate beyond the range
    // of a double makes the file damaged. A file of microsecond abscissae
    // (time data, unit " us" in line 9) shows its rates per second, 1000
    // times the rate per millisecond the program keeps for it; positions
    // and trigger numbers have theirs per pulse whatever line 9 says.
    const bool usfile = newkind == 1 && mid(fileline[9], 14, 3) == " us";
    std::array<double, 3> newdrift = {0.0, 0.0, 0.0};
    if (damaged == 0 && cha && !filenum(mid(fileline[3], 42, std::string::npos), newdrift[1]))
        damaged = 3;
    if (damaged == 0 && chb && !filenum(mid(fileline[4], 42, std::string::npos), newdrift[2]))
        damaged = 4;
    if (usfile) {
        newdrift[1] /= 1000;
        newdrift[2] /= 1000;
    }
    const double fa = newdrift[1] / driftdivisor(newkind), fb = newdrift[2] / driftdivisor(newkind);

    // The fast-mode line: "CMS,<repetitions>,<increment>,<0|1> per.: <period>[ms] Arra."
    // Its settings are taken only as the fast-mode dialog could have made
    // them; otherwise those in force stay, and the operator is told.
    const std::string& l7 = fileline[7];
    const bool cms = l7.find("CMS") != std::string::npos;
    bool fastok = true;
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
            double reps = 0, inc = 0, ref = 0, ms = 0;
            // The period follows ":" after the blank of its sign, in ms; the
            // dialog keeps it in whole microseconds.
            fastok = filenum(s.substr(c1 + 1), reps) && filenum(s.substr(c2 + 1), inc) &&
                     filenum(s.substr(c3 + 1), ref) && filenum(s.substr(p + 1), ms) &&
                     fastsettingsok(reps, std::nearbyint(ms * 1000), inc);
            if (fastok) {
                newrep = static_cast<float>(reps);
                newinc = static_cast<float>(inc);
                newtime = ref != 0 ? "IFT" : "SSY";
                newperiod = static_cast<float>(std::nearbyint(ms * 1000));
            }
            newarranged = l7.find("Not") != std::string::npos ? 0 : 1;
        }
    }

    // The data lines, up to "END", the end of the file or point 5200. A line
    // is read at its columns, else by its fields; a value that is no number
    // a double holds, with the drift added back, makes the file damaged.
    releasenew();
    int32_t count = -1;
    // A fault here can only be memory running out.
    const bool ok = damaged != 0 || guard([&] {
        newabscissa.reserve(1024);
        int filelineno = 10;
        pointline pt;
        while (count < lastpoint && readline()) {
            ++filelineno;
            if (rline.find("END") != std::string::npos)
                break;
            if (rlong || rcontrol || !(columnsline(rline, cha, chb, pt) || wordsline(rline, cha, chb, pt))) {
                damaged = filelineno;
                return;
            }
            const double d = count >= 0 ? pt.x - newabscissa.back() : 0.0;
            const double d0 = count >= 0 ? pt.x - newabscissa.front() : 0.0;
            const std::array<double, 3> va = {0.0, pt.a[0] + driftterm(fa, d), pt.a[1] + driftterm(fa, d0)};
            const std::array<double, 3> vb = {0.0, pt.b[0] + driftterm(fb, d), pt.b[1] + driftterm(fb, d0)};
            if (!std::isfinite(va[1]) || !std::isfinite(va[2]) || !std::isfinite(vb[1]) || !std::isfinite(vb[2])) {
                damaged = filelineno;
                return;
            }
            newabscissa.push_back(pt.x);
            if (cha) {
                newchana.push_back(va);
                newflaga.push_back(pt.ma);
            }
            if (chb) {
                newchanb.push_back(vb);
                newflagb.push_back(pt.mb);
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
    abscissaus = usfile ? 1 : 0;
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
    if (!fastok)
        errormessage("Fast mode settings of the file not valid : kept", 0);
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
