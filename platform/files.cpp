// The file system calls of the program, each kind made in one place (the
// sys* calls below) where the headless platform can make it fail: reading,
// lines, listings, appending, the replacement of a file beside it, and the
// memory budget's MemAvailable.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/inject.h"

namespace plat {

namespace {

using detail::gate;

// ---- the calls, one place per kind ----

int sysopen(const char* path, int flags, mode_t mode = 0)
{
    if (const int e = gate(callopen)) {
        errno = e;
        return -1;
    }
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t sysread(int fd, char* buf, size_t size)
{
    if (const int e = gate(callread)) {
        errno = e;
        return -1;
    }
    ssize_t n;
    do
        n = ::read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t syswrite(int fd, const char* bytes, size_t size)
{
    const int e = gate(callwrite);
    if (e == shortwrite)
        size = (size + 1) / 2;
    else if (e != 0) {
        errno = e;
        return -1;
    }
    ssize_t n;
    do
        n = ::write(fd, bytes, size);
    while (n < 0 && errno == EINTR);
    return n;
}

int sysfsync(int fd)
{
    if (const int e = gate(callfsync)) {
        errno = e;
        return -1;
    }
    return ::fsync(fd);
}

int sysrename(const char* from, const char* to)
{
    if (const int e = gate(callrename)) {
        errno = e;
        return -1;
    }
    return ::rename(from, to);
}

int syslinkat(int fromdir, const char* from, const char* to, int flags)
{
    if (const int e = gate(callrename)) {
        errno = e;
        return -1;
    }
    return ::linkat(fromdir, from, AT_FDCWD, to, flags);
}

int sysunlink(const char* path)
{
    if (const int e = gate(callunlink)) {
        errno = e;
        return -1;
    }
    return ::unlink(path);
}

DIR* sysopendir(const char* path)
{
    if (const int e = gate(calllist)) {
        errno = e;
        return nullptr;
    }
    return ::opendir(path);
}

// lstat, stat (follow) and fstat (path null) as one kind.
int sysstat(const char* path, int fd, bool follow, struct stat& st)
{
    if (const int e = gate(callstat)) {
        errno = e;
        return -1;
    }
    if (!path)
        return ::fstat(fd, &st);
    return ::fstatat(fd, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int syswritable(const char* path)
{
    if (const int e = gate(callstat)) {
        errno = e;
        return -1;
    }
    return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS);
}

int errnow()
{
    return errno != 0 ? errno : EIO;
}

filekind kindof(mode_t mode)
{
    return S_ISREG(mode) ? kindfile : S_ISDIR(mode) ? kindfolder : S_ISLNK(mode) ? kindlink : kindother;
}

// The time the program started (its static initialisation): a hidden file
// of a replacement older than this was left by an earlier run.
const std::time_t programstart = std::time(nullptr);

// ---- the new file of a replacement ----

// A hidden name beside the file in f, ".<name>.<number>.tmp", not shown by
// the program's listings; the number is drawn at random.
std::string tempname(const newfile& f)
{
    static unsigned counter = 0;
    uint32_t r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        r = static_cast<uint32_t>(ts.tv_nsec) ^ (static_cast<uint32_t>(::getpid()) << 16) ^ ++counter;
    }
    return f.folder + "." + f.name + "." + std::to_string(r) + ".tmp";
}

// True when entry is a hidden name of a replacement of `name`.
bool istempof(const std::string& entry, const std::string& name)
{
    const size_t n = entry.size();
    if (n < name.size() + 7 || entry[0] != '.' || entry.compare(1, name.size(), name) != 0 ||
        entry[name.size() + 1] != '.' || entry.compare(n - 4, 4, ".tmp") != 0)
        return false;
    const size_t from = name.size() + 2, to = n - 4;
    if (from == to)
        return false;
    for (size_t i = from; i < to; ++i)
        if (entry[i] < '0' || entry[i] > '9')
            return false;
    return true;
}

// Removes the hidden files of replacements of f's name that one killed in
// an earlier run left: plain files of this user, last written before the
// program started (one running now in another instance writes its own).
void dropstale(const newfile& f)
{
    std::vector<folderentry> entries;
    if (listfolder(f.folder, entries) != 0)
        return;
    for (const folderentry& e : entries) {
        if (!istempof(e.name, f.name))
            continue;
        const std::string path = f.folder + e.name;
        struct stat st {};
        if (sysstat(path.c_str(), AT_FDCWD, false, st) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid() && st.st_mtime < programstart)
            sysunlink(path.c_str());
    }
}

// The old file's owner (first: a change of owner clears the set-id bits)
// and mode on the new one.
int takeover(const newfile& f)
{
    if (f.uid >= 0 && (static_cast<uid_t>(f.uid) != ::geteuid() || static_cast<gid_t>(f.gid) != ::getegid()))
        (void)::fchown(f.fd, static_cast<uid_t>(f.uid), static_cast<gid_t>(f.gid));
    if (f.mode >= 0 && ::fchmod(f.fd, static_cast<mode_t>(f.mode)) != 0)
        return errnow();
    return 0;
}

// A new file under a hidden name, that no one else can have made or
// planted: a link of that name is never followed.
int createnamed(newfile& f)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = tempname(f);
        f.fd = sysopen(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (f.fd >= 0) {
            f.tmp = tmp;
            return takeover(f);
        }
        if (errno != EEXIST)
            return errnow();
    }
    return EEXIST;
}

// Gives the unnamed file a hidden name. The kernel links an open file by its
// descriptor (older kernels only for those who may read any file), else
// through /proc.
int linkunnamed(newfile& f)
{
    const std::string self = "/proc/self/fd/" + std::to_string(f.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string tmp = tempname(f);
        if (syslinkat(f.fd, "", tmp.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno != EEXIST && syslinkat(AT_FDCWD, self.c_str(), tmp.c_str(), AT_SYMLINK_FOLLOW) == 0)) {
            f.tmp = tmp;
            return 0;
        }
        if (errno != EEXIST)
            return errnow();
    }
    return EEXIST;
}

void closenew(newfile& f)
{
    if (f.fd >= 0)
        ::close(f.fd);
    f.fd = -1;
}

}  // namespace

// ---- names and folders ----

int filelook(const std::string& path, bool followlink, fileinfo& info)
{
    info = fileinfo{};
    struct stat st {};
    if (sysstat(path.c_str(), AT_FDCWD, followlink, st) != 0)
        return errnow();
    info.kind = kindof(st.st_mode);
    info.mode = st.st_mode & 07777;
    info.uid = st.st_uid;
    info.gid = st.st_gid;
    return 0;
}

int listfolder(const std::string& folder, std::vector<folderentry>& entries)
{
    entries.clear();
    DIR* d = sysopendir(folder.empty() ? "." : folder.c_str());
    if (!d)
        return errnow();
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        filekind kind = e->d_type == DT_DIR ? kindfolder : e->d_type == DT_REG ? kindfile : kindother;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st {};
            kind = sysstat(e->d_name, dfd, true, st) == 0 ? kindof(st.st_mode) : kindother;
        }
        entries.push_back({e->d_name, kind});
    }
    ::closedir(d);
    return 0;
}

std::string currentfolder()
{
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
}

std::string homefolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    const passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_dir ? std::string(pw->pw_dir) : std::string();
}

int enterfolder(const std::string& path)
{
    // 0777 less the umask, as a folder the user makes by hand.
    if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        return errnow();
    return ::chdir(path.c_str()) == 0 ? 0 : errnow();
}

std::string realname(const std::string& path)
{
    if (const int e = gate(callstat)) {
        errno = e;
        return std::string();
    }
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return std::string();
    std::string r = real;
    std::free(real);
    return r;
}

// ---- reading ----

// An open that must have found a plain file: fd is closed again (and -1) when
// the open failed or found a device, a FIFO or a folder.
static int plainonly(int& fd)
{
    if (fd < 0)
        return errnow();
    struct stat st {};
    if (sysstat(nullptr, fd, true, st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = S_ISREG(st.st_mode) ? errnow() : errnotplain;
        ::close(fd);
        fd = -1;
        return e;
    }
    return 0;
}

int fileopenread(const std::string& path, bool followlink, int& fd)
{
    fd = sysopen(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followlink ? 0 : O_NOFOLLOW));
    return plainonly(fd);
}

int fileread(int fd, char* buf, size_t size, size_t& got)
{
    got = 0;
    const ssize_t n = sysread(fd, buf, size);
    if (n < 0)
        return errnow();
    got = static_cast<size_t>(n);
    return 0;
}

void fileclose(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

int readwhole(const std::string& path, size_t cap, std::string& text)
{
    text.clear();
    int fd = -1;
    if (const int e = fileopenread(path, true, fd))
        return e;
    // Read through a buffer of its own: a small file (the settings) costs
    // neither a large allocation nor the zeroing of one.
    char chunk[16384];
    int err = 0;
    for (;;) {
        size_t got = 0;
        err = fileread(fd, chunk, sizeof chunk, got);
        text.append(chunk, got);
        if (err != 0 || got == 0)
            break;
        if (text.size() > cap) {
            text.resize(cap);
            err = EFBIG;
            break;
        }
    }
    ::close(fd);
    return err;
}

void linesstart(linefile& f, int fd, size_t cap)
{
    f.fd = fd;
    f.cap = cap;
    f.line.clear();
    f.toolong = false;
    f.error = 0;
    f.buf.resize(1 << 16);
    f.pos = f.len = 0;
    f.ended = f.skiplf = false;
}

namespace {

// Refills the buffer; false at the end of the file or a failed read.
bool linesfill(linefile& f)
{
    if (f.ended)
        return false;
    size_t got = 0;
    f.error = fileread(f.fd, f.buf.data(), f.buf.size(), got);
    f.pos = 0;
    f.len = got;
    f.ended = f.error != 0 || got == 0;
    return !f.ended;
}

// The first byte of b[p..len) that may end a line (CR, LF, character 26),
// or len. Eight bytes are looked at a step: (x - 27 in every byte) & ~x
// sets bit 7 of each byte below 27 and, through the borrow, perhaps of bytes
// above one, so the lowest byte it marks is the first control byte. A
// control byte that ends nothing is stepped over.
size_t lineend(const char* b, size_t p, size_t len)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (;;) {
        while (p + 8 <= len) {
            uint64_t x;
            std::memcpy(&x, b + p, 8);
            const uint64_t low = (x - 27 * ones) & ~x & highs;
            if (low != 0) {
                p += static_cast<size_t>(__builtin_ctzll(low)) >> 3;
                break;
            }
            p += 8;
        }
        while (p<len&& static_cast<unsigned char>(b[p])> 26)
            ++p;
        if (p >= len || b[p] == '\r' || b[p] == '\n' || b[p] == 26)
            return p;
        ++p;
    }
}

}  // namespace

bool nextview(linefile& f, std::string_view& line)
{
    f.toolong = false;
    bool gathered = false;  // the line began before the buffer was refilled: it is in f.line
    bool any = false;       // the line has begun
    for (;;) {
        if (f.pos >= f.len && !linesfill(f)) {
            // What was gathered is the last line, unended; nothing, no line.
            line = gathered ? std::string_view(f.line) : std::string_view();
            return any && f.error == 0;
        }
        const char* const b = f.buf.data();
        if (f.skiplf) {
            f.skiplf = false;
            if (b[f.pos] == '\n') {
                ++f.pos;
                continue;
            }
        }
        const size_t p = lineend(b, f.pos, f.len);
        size_t n = p - f.pos;
        if (n > 0)
            any = true;
        const size_t have = gathered ? f.line.size() : 0;
        if (f.cap != 0 && have + n > f.cap) {
            n = f.cap - have;
            f.toolong = true;
        }
        if (p < f.len && !gathered) {
            // The whole line lies in the buffer: it is handed out where it is.
            line = std::string_view(b + f.pos, n);
        } else {
            if (!gathered)
                f.line.clear();
            gathered = true;
            f.line.append(b + f.pos, n);
            line = f.line;
        }
        f.pos = p;
        if (p >= f.len)
            continue;
        const char c = b[f.pos++];
        if (c == 26) {
            f.ended = true;
            f.pos = f.len;
            return any;
        }
        f.skiplf = c == '\r';
        return true;
    }
}

bool nextline(linefile& f)
{
    std::string_view line;
    if (!nextview(f, line)) {
        f.line.clear();
        return false;
    }
    if (line.data() != f.line.data())
        f.line.assign(line);
    return true;
}

// ---- writing ----

int filecreate(const std::string& path, int& fd)
{
    fd = sysopen(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    return fd < 0 ? errnow() : 0;
}

int fileappend(const std::string& path, int& fd)
{
    fd = sysopen(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                 0666);
    return plainonly(fd);
}

int filewrite(int fd, std::string_view bytes)
{
    constexpr size_t chunk = 1 << 16;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t w = syswrite(fd, bytes.data() + done, std::min(chunk, bytes.size() - done));
        if (w < 0)
            return errnow();
        if (w == 0)
            return ENOSPC;
        done += static_cast<size_t>(w);
    }
    return 0;
}

int filewriteonce(int fd, std::string_view bytes)
{
    const ssize_t w = syswrite(fd, bytes.data(), bytes.size());
    if (w < 0)
        return errnow();
    return static_cast<size_t>(w) == bytes.size() ? 0 : EFBIG;
}

int fileremove(const std::string& path)
{
    return sysunlink(path.c_str()) == 0 ? 0 : errnow();
}

// ---- holding a name ----

int filelock(const std::string& path, int& fd)
{
    fd = sysopen(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return errnow();
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return 0;
    const int e = errno;
    ::close(fd);
    fd = -1;
    return e;
}

// ---- replacing a file ----

int createbeside(const std::string& path, const replacerule& rule, newfile& f)
{
    f = newfile{};
    std::string target = path;
    fileinfo old;
    int e = filelook(target, false, old);
    if (e == 0 && old.kind == kindlink && rule.followlink) {
        target = realname(path);
        if (target.empty())
            return errnow();  // a link to nothing, or through a folder we may not search
        e = filelook(target, false, old);
    }
    if (e == 0) {
        if (old.kind == kindfolder)
            return EISDIR;
        if (old.kind == kindfile) {
            // Replacing needs only the folder's permission: a file the user
            // made read-only is left as it is.
            if (syswritable(target.c_str()) != 0)
                return errnow();
            f.mode = static_cast<int>(old.mode);
            f.uid = static_cast<int>(old.uid);
            f.gid = static_cast<int>(old.gid);
        } else if (rule.plainonly) {
            return errnotplain;
        }
    } else if (e != ENOENT) {
        return e;
    }
    const size_t slash = target.rfind('/');
    f.folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    f.name = target.substr(slash == std::string::npos ? 0 : slash + 1);

    f.fd = sysopen(f.folder.empty() ? "." : f.folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (f.fd >= 0)
        e = takeover(f);
    else if (errno != EOPNOTSUPP && errno != EISDIR)
        e = errnow();
    else {
        dropstale(f);
        e = createnamed(f);
    }
    if (e != 0)
        dropnew(f);
    return e;
}

int putinplace(newfile& f, std::string_view text)
{
    int err = 0;
    for (;;) {
        err = filewrite(f.fd, text);
        if (err == 0 && sysfsync(f.fd) != 0)
            err = errnow();
        if (err == 0 && f.tmp.empty()) {
            err = linkunnamed(f);
            if (err == ENOENT || err == EPERM) {
                // No way to link it here (no /proc, or a file system without
                // links): written again under a hidden name.
                closenew(f);
                dropstale(f);
                err = createnamed(f);
                if (err != 0)
                    break;
                continue;
            }
        }
        break;
    }
    if (f.fd >= 0 && ::close(f.fd) != 0 && err == 0)
        err = errnow();
    f.fd = -1;
    if (err == 0 && sysrename(f.tmp.c_str(), (f.folder + f.name).c_str()) != 0)
        err = errnow();
    if (err != 0) {
        dropnew(f);
        return err;
    }
    f.tmp.clear();
    // The new name in the folder is on disk too.
    const int dfd = sysopen(f.folder.empty() ? "." : f.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)sysfsync(dfd);
        ::close(dfd);
    }
    return 0;
}

void dropnew(newfile& f)
{
    closenew(f);
    if (!f.tmp.empty())
        sysunlink(f.tmp.c_str());
    f.tmp.clear();
}

// ---- memory ----

double memavailable()
{
    if (gate(callmemory) != 0)
        return 0;
    // "MemAvailable:   12345678 kB"
    double bytes = -1;
    if (FILE* m = std::fopen("/proc/meminfo", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, m)) {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
                bytes = static_cast<double>(kb) * 1024.0;
                break;
            }
        }
        std::fclose(m);
    }
    if (bytes < 0) {
        const long pages = ::sysconf(_SC_AVPHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        bytes = pages > 0 && size > 0 ? static_cast<double>(pages) * static_cast<double>(size) : 0;
    }
    return bytes;
}

}  // namespace plat
