// The temporary file of a run, QMXDESK.TMP: its creation, the buffered
// appending of the read-back, the reading by the decoding and its removal.
// Every file system call on it is made here.
#include "acquisition/tempfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"

// ---- writing ----

static int tmpfd = -1;
static std::string tmpbuffer;  // bytes not yet written out
static int tmperror = 0;       // errno of a failed write, reported at the next call
constexpr size_t tmpflushsize = 1 << 16;

static void tmpflush()
{
    size_t done = 0;
    while (done < tmpbuffer.size() && tmperror == 0) {
        ssize_t w = ::write(tmpfd, tmpbuffer.data() + done, tmpbuffer.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            tmperror = w < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(w);
    }
    tmpbuffer.clear();
}

void tmpcreate()
{
    tmpclose();
    tmperror = 0;
    // Whatever carries the name goes first, so that a symbolic or hard link
    // planted there is never written through; O_EXCL then refuses a name
    // that reappeared meanwhile.
    if (::unlink(tmpfilename.c_str()) != 0 && errno != ENOENT)
        fault(errpermission);
    int fd = ::open(tmpfilename.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fault(errno == EACCES || errno == EPERM || errno == EROFS ? errpermission : errbadfilename);
    tmpfd = fd;
}

bool tmpisopen()
{
    return tmpfd >= 0;
}

void tmpwrite(std::string_view bytes)
{
    if (tmpfd < 0)
        return;
    if (tmperror != 0)
        fault(errdeviceio);
    tmpbuffer.append(bytes);
    if (tmpbuffer.size() >= tmpflushsize) {
        tmpflush();
        if (tmperror != 0)
            fault(errdeviceio);
    }
}

void tmpclose()
{
    if (tmpfd < 0)
        return;
    tmpflush();
    const int err = tmperror;
    ::close(tmpfd);
    tmpfd = -1;
    tmperror = 0;
    if (err != 0)
        fault(errdeviceio);
}

// ---- reading ----

static int readfd = -1;

// Without waiting: whatever carries the name must be a plain file (a FIFO
// put there would block the open, and a device or a folder is no run's data).
void tmpopenread()
{
    tmpendread();
    const int fd = ::open(tmpfilename.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fault(errno == ENOENT ? errfilenotfound : errpermission);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fault(errbadfilename);
    }
    readfd = fd;
}

size_t tmpread(char* buf, size_t size)
{
    if (readfd < 0)
        return 0;
    for (;;) {
        const ssize_t r = ::read(readfd, buf, size);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            fault(errdeviceio);
        return static_cast<size_t>(r);
    }
}

void tmpendread()
{
    if (readfd < 0)
        return;
    ::close(readfd);
    readfd = -1;
}

// ---- removal ----

void tmpremove()
{
    if (::unlink(tmpfilename.c_str()) != 0 && errno != ENOENT)
        fault(errpermission);
}

void tmpdiscard()
{
    std::remove(tmpfilename.c_str());
}
