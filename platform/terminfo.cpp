// The terminal's compiled terminfo entry read for its colours (see
// terminfo.h): where it is looked for, the sections of the file, and the
// extended capabilities found by name.
#include "platform/terminfo.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat::detail {

namespace {

constexpr int legacymagic = 0432;  // numbers of 16 bits
constexpr int widemagic = 01036;   // numbers of 32 bits
constexpr size_t maxcolours = 13;  // max_colors' place among the numbers

// The signed 16-bit little-endian short at p.
int shortat(const unsigned char* p)
{
    return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
}

// A number of `width` bytes, 2 or 4, little-endian.
int numberat(const unsigned char* p, size_t width)
{
    if (width == 2)
        return shortat(p);
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Whether the `room` bytes at p begin with `name` and its terminating NUL.
bool named(const unsigned char* p, size_t room, const char* name)
{
    const size_t n = std::strlen(name) + 1;
    return room >= n && std::memcmp(p, name, n) == 0;
}

// Five shorts at p, false when one is negative.
bool counts(const unsigned char* p, size_t c[5])
{
    for (int i = 0; i < 5; ++i) {
        const int v = shortat(p + 2 * i);
        if (v < 0)
            return false;
        c[i] = static_cast<size_t>(v);
    }
    return true;
}

bool parse(const unsigned char* data, size_t size, terminfocaps& caps)
{
    // Header, six shorts: the magic, then the sizes of the names, the
    // booleans (a byte each), the numbers, the string offsets (a short
    // each) and the string table. Every count is at most 32767, so no sum
    // below can wrap.
    if (size < 12)
        return false;
    const int magic = shortat(data);
    const size_t width = magic == legacymagic ? 2 : magic == widemagic ? 4 : 0;
    size_t h[5];
    if (width == 0 || !counts(data + 2, h))
        return false;
    size_t p = 12 + h[0] + h[1];
    p += p & 1;  // the numbers begin at an even offset
    const size_t numbers = p;
    p += h[2] * width + h[3] * 2 + h[4];
    if (p > size)
        return false;
    if (h[2] > maxcolours) {
        const int v = numberat(data + numbers + maxcolours * width, width);
        caps.colours = v < 0 ? -1 : v;
    }

    // The extended section, at the even offset after the string table. Its
    // header, five shorts: the booleans, the numbers, the strings, the
    // items of its string table (values and names) and that table's size.
    // Then the booleans, a pad byte to an even offset, the numbers, the
    // strings' offsets, the names' offsets (booleans', numbers', strings'),
    // and the table: the strings' values, then from the end of the last of
    // them the names. A header cut short is no extended section, as for
    // the terminfo library; one whose tables run past the end is no entry.
    p += p & 1;
    size_t e[5];
    if (size < p + 10)
        return true;
    if (!counts(data + p, e))
        return false;
    const size_t nbool = e[0], nnum = e[1], nstr = e[2], tabsize = e[4];
    size_t q = p + 10;
    const size_t bools = q;
    q += nbool;
    q += q & 1;
    const size_t nums = q;
    q += nnum * width;
    const size_t stroffs = q;
    q += nstr * 2;
    const size_t nameoffs = q;
    q += (nbool + nnum + nstr) * 2;
    if (q + tabsize > size)
        return false;
    const unsigned char* tab = data + q;

    size_t namesat = 0;
    for (size_t i = 0; i < nstr; ++i) {
        const int o = shortat(data + stroffs + 2 * i);
        if (o < 0 || static_cast<size_t>(o) >= tabsize)
            continue;
        const void* end = std::memchr(tab + o, 0, tabsize - o);
        if (end) {
            const size_t after = static_cast<size_t>(static_cast<const unsigned char*>(end) - tab) + 1;
            namesat = after > namesat ? after : namesat;
        }
    }
    for (size_t i = 0; i < nbool + nnum + nstr; ++i) {
        const int o = shortat(data + nameoffs + 2 * i);
        if (o < 0 || namesat + o >= tabsize)
            continue;
        const unsigned char* name = tab + namesat + o;
        const size_t room = tabsize - namesat - o;
        const bool rgb = named(name, room, "RGB");
        if (!rgb && !named(name, room, "Tc"))
            continue;
        if (i < nbool) {
            // A flag is true only as 1: 0 is false, -2 cancelled.
            (rgb ? caps.rgbflag : caps.tc) = data[bools + i] == 1;
        } else if (i < nbool + nnum) {
            if (rgb) {
                const int v = numberat(data + nums + (i - nbool) * width, width);
                caps.rgbnumber = v > 0 ? v : -1;
            }
        } else if (rgb) {
            const int v = shortat(data + stroffs + 2 * (i - nbool - nnum));
            caps.rgbstring = v >= 0 && static_cast<size_t>(v) < tabsize;
        }
    }
    return true;
}

}  // namespace

bool terminfoparse(const unsigned char* data, size_t size, terminfocaps& caps)
{
    caps = terminfocaps();
    if (parse(data, size, caps))
        return true;
    caps = terminfocaps();
    return false;
}

bool terminfoin(const char* dir, const char* name, terminfocaps& caps)
{
    // No way out of the folder: no '/', and neither "." nor "..".
    if (name == nullptr || *name == '\0' || *name == '.' || std::strchr(name, '/'))
        return false;
    char path[PATH_MAX];
    const int n = std::snprintf(path, sizeof path, "%s/%c/%s", dir, *name, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path)
        return false;
    // The system's calls, not plat's file calls: the tests that make the
    // Nth open or read of those fail count none at each start. Without
    // waiting for the writer of a FIFO, and only a plain file is read.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    unsigned char buf[maxterminfo];
    size_t got = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        while (got < sizeof buf) {
            const ssize_t r = ::read(fd, buf + got, sizeof buf - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
    ::close(fd);
    return terminfoparse(buf, got, caps);
}

bool terminfoentry(const char* name, terminfocaps& caps)
{
    if (name == nullptr || *name == '\0')
        return false;
    const char* terminfo = std::getenv("TERMINFO");
    if (terminfo && *terminfo && terminfoin(terminfo, name, caps))
        return true;
    char dir[PATH_MAX];
    const char* home = std::getenv("HOME");
    if (home && *home) {
        const int n = std::snprintf(dir, sizeof dir, "%s/.terminfo", home);
        if (n > 0 && static_cast<size_t>(n) < sizeof dir && terminfoin(dir, name, caps))
            return true;
    }
    if (const char* dirs = std::getenv("TERMINFO_DIRS"))
        for (const char* s = dirs;; ++s) {
            const char* end = std::strchr(s, ':');
            const size_t len = end ? static_cast<size_t>(end - s) : std::strlen(s);
            if (len < sizeof dir) {
                std::memcpy(dir, s, len);
                dir[len] = '\0';
                if (terminfoin(len ? dir : "/etc/terminfo", name, caps))
                    return true;
            }
            if (!end)
                break;
            s = end;
        }
    for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"})
        if (terminfoin(d, name, caps))
            return true;
    return false;
}

}  // namespace plat::detail
