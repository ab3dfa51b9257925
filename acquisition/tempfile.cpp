// The temporary file of a run, QMXDESK.TMP: its creation, the buffered
// appending of the read-back, the reading by the decoding and its removal.
// Every file system call on it is made here.
#include "acquisition/tempfile.h"

#include <cerrno>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "platform/files.h"

// ---- writing ----

static int tmpfd = -1;
static std::string tmpbuffer;  // bytes not yet written out
static int tmperror = 0;       // errno of a failed write, reported at the next call
constexpr size_t tmpflushsize = 1 << 16;

static void tmpflush()
{
    if (tmperror == 0)
        tmperror = plat::filewrite(tmpfd, tmpbuffer);
    tmpbuffer.clear();
}

void tmpcreate()
{
    tmpclose();
    tmperror = 0;
    // Whatever carries the name goes first, so that a symbolic or hard link
    // planted there is never written through; O_EXCL then refuses a name
    // that reappeared meanwhile.
    const int gone = plat::fileremove(tmpfilename);
    if (gone != 0 && gone != ENOENT)
        fault(errpermission);
    int fd = -1;
    const int err = plat::filecreate(tmpfilename, fd);
    if (err != 0)
        fault(err == EACCES || err == EPERM || err == EROFS ? errpermission : errbadfilename);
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
    plat::fileclose(tmpfd);
    tmpfd = -1;
    tmperror = 0;
    if (err != 0)
        fault(errdeviceio);
}

// ---- reading ----

static plat::linefile reading;

// Without waiting: whatever carries the name must be a plain file (a FIFO
// put there would block the open, and a device or a folder is no run's data).
void tmpopenread()
{
    tmpendread();
    int fd = -1;
    const int err = plat::fileopenread(tmpfilename, false, fd);
    if (err != 0)
        fault(err == ENOENT ? errfilenotfound : err == plat::errnotplain ? errbadfilename : errpermission);
    plat::linesstart(reading, fd, 0);
}

bool tmpreadline(std::string_view& line)
{
    if (reading.fd < 0)
        return false;
    if (plat::nextview(reading, line))
        return true;
    if (reading.error != 0)
        fault(errdeviceio);
    return false;
}

void tmpendread()
{
    if (reading.fd < 0)
        return;
    plat::fileclose(reading.fd);
    reading.fd = -1;
}

// ---- removal ----

void tmpremove()
{
    const int err = plat::fileremove(tmpfilename);
    if (err != 0 && err != ENOENT)
        fault(errpermission);
}

void tmpdiscard()
{
    plat::fileremove(tmpfilename);
}
