// The recovery copy of unsaved data: written by the save's own code path to
// a data file of the data folder whenever the unsaved data set changes, put
// away by a save or another load, and held by a lock on a hidden file beside
// it (".RECOVER.DAT.lock") so that two copies of the program never share one.
#include "data/recovery.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "platform/files.h"

namespace {

constexpr int slots = 10;

// The folder part of recoverypath ("" or ending in "/") and its name.
std::string folderof(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameof(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string lockpath(const std::string& path)
{
    return folderof(path) + "." + nameof(path) + ".lock";
}

// When the run of a recovery file was, from its first line
// ("QMX7300 :   RECOVER.DAT  mm-dd-yyyy   hh:mm:ss"); empty when the line
// does not end so.
std::string runmoment(const std::string& path)
{
    int fd = -1;
    if (plat::fileopenread(path, false, fd) != 0)
        return "";
    plat::linefile lines;
    plat::linesstart(lines, fd, 512);
    std::string first;
    if (plat::nextline(lines))
        first = lines.line;
    plat::fileclose(fd);
    if (first.size() < 21)
        return "";
    const std::string date = first.substr(first.size() - 21, 10), time = first.substr(first.size() - 8);
    const auto digitsat = [](const std::string& s, const char* form) {
        for (size_t i = 0; form[i]; ++i)
            if (form[i] == '9' ? s[i] < '0' || s[i] > '9' : s[i] != form[i])
                return false;
        return true;
    };
    if (!digitsat(date, "99-99-9999") || !digitsat(time, "99:99:99"))
        return "";
    return date + " " + time;
}

// Whether a plain file carries path.
bool fileat(const std::string& path)
{
    plat::fileinfo info;
    return plat::filelook(path, false, info) == 0 && info.kind == plat::kindfile;
}

}  // namespace

std::string recoveryname(int slot)
{
    return slot == 0 ? std::string("RECOVER.DAT") : "RECOVER" + std::to_string(slot) + ".DAT";
}

void recoveryclaim()
{
    procname = "recoveryclaim";
    if (recoverylock >= 0)
        return;
    // An earlier run's data, never saved, first: this copy looks after them.
    // A slot a running copy holds (its lock taken) is left alone.
    for (int slot = 0; slot < slots; ++slot) {
        const std::string path = datapath(recoveryname(slot));
        int fd = -1;
        if (!fileat(path) || plat::filelock(lockpath(path), fd) != 0)
            continue;
        recoverylock = fd;
        recoverypath = path;
        recoverystate = 1;
        const std::string when = runmoment(path);
        recoverynote = (when.empty() ? std::string("Data not saved") : "Run of " + when + " not saved") +
                       " : load " + recoveryname(slot) + " in Save/Load data";
        return;
    }
    // Else the first slot no running copy holds.
    for (int slot = 0; slot < slots; ++slot) {
        const std::string path = datapath(recoveryname(slot));
        int fd = -1;
        const int err = plat::filelock(lockpath(path), fd);
        if (err == 0) {
            recoverylock = fd;
            recoverypath = path;
            recoverystate = 0;
            return;
        }
        if (err != EWOULDBLOCK)
            return;  // the folder takes no file: no recovery copy
    }
}

int recoverysync()
{
    procname = "recoverysync";
    if (datanotsaved != 1 || (recoverystate == 2 && recoveredversion == dataversion && fileat(recoverypath)))
        return 0;
    if (recoverylock < 0)
        return ENOLCK;
    std::string out;
    std::array<std::string, 13> h;
    if (!datafiletext(nameof(recoverypath), out, h))
        return ENOMEM;
    procname = "recoverysync";
    plat::newfile nf;
    int err = plat::createbeside(recoverypath, plat::replacerule{}, nf);
    if (err == 0)
        err = plat::putinplace(nf, out);
    if (err != 0)
        return err;
    recoverystate = 2;
    recoveredversion = dataversion;
    return 0;
}

void recoverydrop()
{
    procname = "recoverydrop";
    if (recoverystate != 2)
        return;
    const int err = plat::fileremove(recoverypath);
    if (err == 0 || err == ENOENT) {
        recoverystate = 0;
        recoveredversion = -1;
    }
}

bool isrecoveryfile(const std::string& path)
{
    if (recoverypath.empty())
        return false;
    const std::string a = plat::realname(path), b = plat::realname(recoverypath);
    return !a.empty() && a == b;
}

std::string recoveryfinal()
{
    if (datanotsaved != 1)
        return "";
    // The fatal report that may follow names the operation that failed.
    const std::string was = procname;
    int err = ENOMEM;
    guard([&] { err = recoverysync(); });
    procname = was;
    if (err != 0)
        return std::string("qmxdesk: last data not saved: ") +
               (err == ENOLCK ? "no recovery file could be held in the data folder"
                              : "the recovery file " + recoverypath + " could not be written (" +
                                    std::strerror(err) + ")") +
               ", they are lost\n";
    std::string where = plat::realname(recoverypath);
    if (where.empty())
        where = recoverypath;
    return "qmxdesk: last data not saved: they are in " + where + " (Save/Load data loads them)\n";
}
