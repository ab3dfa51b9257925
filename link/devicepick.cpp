// The device picker: a list box over the RS-232-C dialog with one line per
// serial device found (its name, what it is, whether the user may open it),
// the selected one's full name and access below, OK and Cancel.
#include "link/devicepick.h"

#include <vector>

#include "core/globals.h"
#include "platform/serialports.h"
#include "ui/toolkit.h"

namespace {

// The box: rows 4..22, columns 2..79 (no shadow); list lines 7..18.
constexpr int boxtop = 4, boxbottom = 22, boxleft = 2, boxright = 79;
constexpr int listtop = 7, listrows = 12;
constexpr size_t inner = boxright - boxleft - 1;  // 76 columns

// Gives exactly width characters. A long text loses its start, since device names differ at the
// end: "/dev/ttyUSB0" in 8 columns becomes "...yUSB0".
std::string fit(const std::string& s, size_t width)
{
    if (s.size() > width)
        return width > 3 ? "..." + s.substr(s.size() - (width - 3)) : s.substr(0, width);
    return s + std::string(width - s.size(), ' ');
}

// A stable name by its folder and name ("by-id/usb-..."), the others whole.
std::string shortname(const plat::serialdevice& d)
{
    if (d.kind != plat::serstable)
        return d.path;
    const size_t last = d.path.find_last_of('/');
    // With the last slash at position 0, last - 1 would wrap round and search the whole path
    // again, so that case is settled first. "/dev/serial/by-id/usb-X" gives "by-id/usb-X".
    const size_t before =
        last == 0 || last == std::string::npos ? std::string::npos : d.path.find_last_of('/', last - 1);
    return before == std::string::npos ? d.path : d.path.substr(before + 1);
}

std::string kindtext(const plat::serialdevice& d)
{
    switch (d.kind) {
    case plat::serstable: return "= " + d.target;
    case plat::serusb: return "USB serial";
    case plat::seracm: return "USB modem";
    default: return "UART";
    }
}

std::string accesstext(const plat::serialdevice& d)
{
    return d.usable ? "read/write" : d.group.empty() ? "no access" : "no: " + d.group;
}

// What the selected device allows, on row 20.
std::string accessline(const plat::serialdevice& d)
{
    if (d.usable)
        return "Read and write allowed";
    if (!d.group.empty())
        return "Not allowed: not in group " + d.group + " (sudo adduser $USER " + d.group + ", log in again)";
    return "Not allowed: no read and write permission on it";
}

}  // namespace

std::string portdevicetext(int port, size_t width)
{
    const std::string head = "COM" + std::to_string(port) + " = ";
    // A port outside 1..4 gets an empty path instead of a bad index. The conditional yields a
    // temporary string, which this reference keeps alive until the function returns.
    const std::string& path = port >= 1 && port <= 4 ? comportpath[port] : std::string();
    // Shortening needs room for the dots and at least one character of the path; with less, the
    // text comes back longer than width. In 15 columns "COM1 = /dev/ttyUSB0" becomes "COM1 =
    // ...yUSB0".
    if (head.size() + path.size() <= width || width < head.size() + 4)
        return head + path;
    return head + "..." + path.substr(path.size() - (width - head.size() - 3));
}

// Writes the choice straight into comportpath, which port indexes directly. It remains
// provisional: a Cancel in the RS-232-C dialog puts the earlier paths back.
void pickdevice(int port)
{
    procname = "pickdevice";
    helptopic = "pickdevice";
    // Page 1 already holds the screen under the RS-232-C dialog, so this box needs a page of its
    // own.
    savescreen(2);
    const std::vector<plat::serialdevice> devices = plat::listserial(serialfolders);
    const int count = static_cast<int>(devices.size());
    // The selection starts on the port's present device, or on the first line if that device is
    // not in the list.
    int sel = 0;
    for (int i = 0; i < count; ++i)
        if (devices[i].path == comportpath[port])
            sel = i;
    int top = 0;
    drawcadre(boxtop, boxbottom, boxleft, boxright, 0, 7, 1);
    color(0, 7);
    const std::string title = "Device of COM" + std::to_string(port);
    writeat(boxtop + 1, boxleft + 1 + centrecol(static_cast<int>(inner), static_cast<int>(title.size())),
            title);
    // Focus: 1 the list, 2 OK, 3 Cancel.
    int f = 1;
    for (;;) {
        // Scrolls just far enough to keep the selection visible: with top 0, moving to index 15
        // sets top to 4 and shows 4 to 15.
        if (sel < top)
            top = sel;
        if (sel >= top + listrows)
            top = sel - listrows + 1;
        for (int r = 0; r < listrows; ++r) {
            const int i = top + r;
            color(0, 7);
            if (count == 0 && r == 0) {
                writeat(listtop, boxleft + 1, fit(" No serial device in " + serialfolders, inner));
                continue;
            }
            if (i >= count) {
                writeat(listtop + r, boxleft + 1, std::string(inner, ' '));
                continue;
            }
            const plat::serialdevice& d = devices[i];
            if (i == sel)
                color(7, 0);
            // The mark shows the device the port has now; the inverse colour shows the selection,
            // which may be another line.
            const std::string mark = d.path == comportpath[port] ? "\x10" : " ";
            // The parts add up to the inner width, 1 + 50 + 1 + 10 + 1 + 12 + 1 = 76, so changing
            // one column means adjusting another.
            writeat(listtop + r, boxleft + 1,
                    mark + fit(shortname(d), 50) + " " + fit(kindtext(d), 10) + " " + fit(accesstext(d), 12) +
                        " ");
        }
        color(0, 7);
        writeat(19, boxleft + 1, fit(count > 0 ? " " + devices[sel].path : "", inner));
        // The test for an empty list has to come first, as devices[sel] does not exist then.
        color(devices.empty() || devices[sel].usable ? 0 : 4, 7);
        writeat(20, boxleft + 1, fit(count > 0 ? " " + accessline(devices[sel]) : "", inner));
        itemcolor(2, f, 2);
        writeat(21, 30, "< OK >");
        itemcolor(3, f, 2);
        writeat(21, 42, "< Cancel >");

        // Arrow and page keys move the selection whatever the focus. Single steps wrap at both
        // ends, page steps stop there.
        const int k = readkeycode();
        if (k == keyup && count > 0)
            sel = sel == 0 ? count - 1 : sel - 1;
        else if (k == keydown && count > 0)
            sel = sel == count - 1 ? 0 : sel + 1;
        else if (k == keypgup && count > 0)
            sel = sel > listrows ? sel - listrows : 0;
        else if (k == keypgdn && count > 0)
            sel = sel + listrows < count ? sel + listrows : count - 1;
        else if (k == keytab)
            f = f == 3 ? 1 : f + 1;
        else if (k == keyshifttab)
            f = f == 1 ? 3 : f - 1;
        else if ((k == keyenter && f == 3) || k == keyesc)
            break;
        else if (k == keyenter) {
            // Reached by ENTER on the list or OK, Cancel having been tested before. An empty list
            // leaves the port's path alone, and a device without access can be chosen too.
            if (count > 0)
                comportpath[port] = devices[sel].path;
            break;
        }
    }
    restorescreen(2);
}
