// The serial device lister: which folders are looked in, what counts as a
// serial device there and whether the user may open it (access(2) as the
// user, the device's group against the user's groups).
#include "platform/serialports.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

bool startswith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string lastpart(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A ttyS node is there for every port the kernel might drive; only one whose
// driver found a UART (a type other than PORT_UNKNOWN) is a port. A node the
// user may not open is asked of sysfs instead: its device link is there for
// a port the firmware or a driver declared.
bool hasuart(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        serial_struct ss{};
        const int r = ::ioctl(fd, TIOCGSERIAL, &ss);
        ::close(fd);
        // A pseudo-terminal standing in for a port has no serial driver to ask.
        return r != 0 || ss.type != PORT_UNKNOWN;
    }
    struct stat st {};
    return ::stat(("/sys/class/tty/" + lastpart(path) + "/device").c_str(), &st) == 0;
}

bool ingroup(gid_t g)
{
    if (::getegid() == g)
        return true;
    const int n = ::getgroups(0, nullptr);
    if (n <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, g) != groups.begin() + got;
}

void setaccess(serialdevice& d, const struct stat& st)
{
    d.usable = ::access(d.path.c_str(), R_OK | W_OK) == 0;
    if (d.usable || (st.st_mode & 060) != 060 || ingroup(st.st_gid))
        return;
    const group* g = ::getgrgid(st.st_gid);
    d.group = g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
}

void listone(const std::string& folder, std::vector<serialdevice>& out)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const std::string base = lastpart(folder);
    const bool stable = base == "by-id" || base == "by-path";
    std::vector<serialdevice> found;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        serialdevice d{folder + "/" + name, serstable, "", false, ""};
        if (!stable) {
            if (startswith(name, "ttyUSB"))
                d.kind = serusb;
            else if (startswith(name, "ttyACM"))
                d.kind = seracm;
            else if (startswith(name, "ttyS"))
                d.kind = seruart;
            else
                continue;
        }
        struct stat st {};
        if (::stat(d.path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
            continue;
        if (d.kind == seruart && !hasuart(d.path))
            continue;
        if (stable) {
            char to[4096];
            const ssize_t n = ::readlink(d.path.c_str(), to, sizeof to - 1);
            // "../../ttyUSB0" as ttyUSB0, "/dev/pts/3" as pts/3.
            std::string t = n > 0 ? std::string(to, static_cast<size_t>(n)) : std::string();
            while (startswith(t, "../"))
                t.erase(0, 3);
            if (startswith(t, "/dev/"))
                t.erase(0, 5);
            d.target = t;
        }
        setaccess(d, st);
        found.push_back(d);
    }
    ::closedir(dir);
    // ttyS2 before ttyS10: the number after the name's letters counts.
    std::sort(found.begin(), found.end(), [](const serialdevice& a, const serialdevice& b) {
        const size_t da = a.path.find_first_of("0123456789", a.path.find_last_of('/'));
        const size_t db = b.path.find_first_of("0123456789", b.path.find_last_of('/'));
        if (a.kind != serstable && a.kind == b.kind && da != std::string::npos && db != std::string::npos &&
            a.path.compare(0, da, b.path, 0, db) == 0)
            return std::atol(a.path.c_str() + da) < std::atol(b.path.c_str() + db);
        return a.path < b.path;
    });
    out.insert(out.end(), found.begin(), found.end());
}

}  // namespace

std::vector<serialdevice> listserial(const std::string& folders)
{
    std::vector<serialdevice> out;
    size_t pos = 0;
    while (pos < folders.size()) {
        const size_t b = folders.find(' ', pos);
        const size_t end = b == std::string::npos ? folders.size() : b;
        std::string folder = folders.substr(pos, end - pos);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!folder.empty())
            listone(folder, out);
        pos = end + 1;
    }
    return out;
}

}  // namespace plat
