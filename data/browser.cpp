// The "Save/Load data" dialog and its folder listing. Folders are Linux
// paths: "/" between names, datadir empty or ending in "/", names kept in the
// case they have; the file mask is matched without regard to case.
#include "data/browser.h"

#include <fnmatch.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/datafile.h"
#include "data/recovery.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

constexpr size_t maxentries = 1000;  // entries the listing holds
constexpr int visible = 80;          // 20 rows of 4

// The fields: 1 file mask, 2 folder, 3 file name.
int16_t focus = 3;
int16_t clearfirst[4];  // 1: the next character typed into that field first empties it

// The listing: entry texts of 17 characters, the full names behind them and
// what each is (0 file, 1 folder, 2 the parent folder).
std::vector<std::string> entrytext, entryname;
std::vector<char> entrykind;
int32_t filecount = 0;
bool listcut = false;  // the folder held more than the listing keeps
int32_t selected = 1, scrolloffset = 0;
int16_t listfocus = 1;  // 1 "< OK >", 2 "< Cancel >"

std::string padto(std::string s, size_t n)
{
    s.resize(n, ' ');
    return s;
}

// A text shown in a field of n columns: padded, or its end shown after ".."
// when it is longer.
std::string fieldtext(const std::string& s, size_t n)
{
    if (s.size() <= n)
        return padto(s, n);
    return ".." + s.substr(s.size() - (n - 2));
}

bool isdir(const std::string& path)
{
    plat::fileinfo info;
    return plat::filelook(path, true, info) == 0 && info.kind == plat::kindfolder;
}

bool canlist(const std::string& dir)
{
    std::vector<plat::folderentry> entries;
    return plat::listfolder(dir, entries) == 0;
}

// The folder check when the dialog opens and when the focus leaves the
// folder field: an empty folder becomes the current one; any other must be a
// folder that can be listed, and ends in "/". On failure datadir is empty.
bool validatedir()
{
    if (datadir.empty()) {
        datadir = plat::currentfolder();
        if (datadir.empty())
            return false;
        if (datadir.back() != '/')
            datadir += '/';
        return true;
    }
    if (datadir.back() != '/')
        datadir += '/';
    if (!isdir(datadir) || !canlist(datadir)) {
        datadir.clear();
        return false;
    }
    return true;
}

void drawfields()
{
    itemcolor(1, focus, 4);
    writeat(12, 30, fieldtext(filemask, 13));
    itemcolor(2, focus, 4);
    writeat(13, 30, fieldtext(datadir, 35));
    itemcolor(3, focus, 4);
    writeat(14, 30, fieldtext(datafilename, 13));
    itemcolor(4, focus, 4);
    writeat(16, 15, "< SAVE >");
    itemcolor(5, focus, 4);
    writeat(16, 31, "< LOAD >");
    itemcolor(6, focus, 4);
    writeat(16, 46, "< DIR >");
    itemcolor(7, focus, 4);
    writeat(16, 61, "< Cancel >");
}

void drawdialog()
{
    drawcadre(8, 17, 10, 75, 0, 7, 1);
    color(0, 7);
    writeat(9, 35, "Save/Load data");
    writeat(12, 16, "File's spec.: ");
    writeat(13, 16, "Directory   : ");
    writeat(14, 16, "File's name : ");
    drawfields();
}

// ---- the listing ----

// The text of a file entry. A name longer than the 12 characters a data file
// name may have is shown cut, with "~" in its 12th place: it can be picked,
// and is then refused whole rather than used cut.
std::string fileentry(const std::string& name)
{
    if (name.size() <= 12)
        return padto(name, 17);
    return padto(name.substr(0, 11) + "~", 17);
}

// A folder: its name, dots up to 14 characters, "<D>".
std::string direntry(const std::string& name)
{
    std::string s = name.size() <= 13 ? name : name.substr(0, 12) + "~";
    s.resize(14, '.');
    return s + "<D>";
}

bool byname(const std::string& a, const std::string& b)
{
    const int c = ::strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
}

// Fills the listing from datadir: the parent folder, the folders and then
// the files that match the mask, each group in name order. Of a folder that
// holds more, the listing keeps the folders and then the files first in name
// order, 1000 entries in all.
void readlisting()
{
    entrytext.clear();
    entryname.clear();
    entrykind.clear();
    filecount = 0;
    listcut = false;
    const std::string dir = datadir.empty() ? "./" : datadir;
    std::vector<plat::folderentry> entries;
    if (plat::listfolder(dir, entries) != 0)
        return;
    // Every folder but the root has a parent entry.
    const size_t room = dir == "/" ? maxentries : maxentries - 1;
    std::vector<std::string> folders, files;
    bool parent = false;
    for (plat::folderentry& e : entries) {
        const std::string& n = e.name;
        if (n[0] == '.') {
            // "." is never listed, other dot names are hidden files.
            if (n == ".." && dir != "/")
                parent = true;
            continue;
        }
        const bool folder = e.kind == plat::kindfolder;
        if (!folder && !(e.kind == plat::kindfile && maskmatch(filemask, n.c_str())))
            continue;
        (folder ? folders : files).push_back(std::move(e.name));
    }
    // The first names in name order are kept: chosen in linear time, so that
    // a folder of many files costs no more per file than a small one.
    if (folders.size() > room) {
        std::nth_element(folders.begin(), folders.begin() + static_cast<long>(room), folders.end(), byname);
        folders.resize(room);
        listcut = true;
    }
    const size_t left = room - folders.size();
    if (files.size() > left) {
        std::nth_element(files.begin(), files.begin() + static_cast<long>(left), files.end(), byname);
        files.resize(left);
        listcut = true;
    }
    std::sort(folders.begin(), folders.end(), byname);
    std::sort(files.begin(), files.end(), byname);
    if (parent) {
        entryname.emplace_back("..");
        entrytext.push_back(padto("<..>", 17));
        entrykind.push_back(2);
    }
    for (std::string& n : folders) {
        entrytext.push_back(direntry(n));
        entryname.push_back(std::move(n));
        entrykind.push_back(1);
    }
    for (std::string& n : files) {
        entrytext.push_back(fileentry(n));
        entryname.push_back(std::move(n));
        entrykind.push_back(0);
    }
    filecount = static_cast<int32_t>(files.size());
}

int32_t entrycount()
{
    return static_cast<int32_t>(entrytext.size());
}

void drawentry(int32_t i, bool highlight)
{
    const int32_t at = i - scrolloffset - 1;
    if (at < 0 || at >= visible)
        return;
    color(highlight ? 7 : 0, highlight ? 0 : 7);
    const std::string text =
        i >= 1 && i <= entrycount() ? entrytext[static_cast<size_t>(i - 1)] : padto("", 17);
    writeat(at / 4 + 2, (at % 4) * 19 + 3, text);
}

// The visible window of entries, rows 2..21.
void drawwindow()
{
    color(0, 7);
    for (int r = 2; r <= 21; ++r)
        writeat(r, 2, std::string(77, ' '));
    for (int32_t i = scrolloffset + 1; i <= scrolloffset + visible && i <= entrycount(); ++i)
        drawentry(i, false);
}

void drawlistbuttons()
{
    color(listfocus == 1 ? 15 : 8, listfocus == 1 ? 8 : 7);
    writeat(24, 13, "< OK >");
    color(listfocus == 2 ? 15 : 8, listfocus == 2 ? 8 : 7);
    writeat(24, 59, "< Cancel >");
}

void drawlisting()
{
    drawcadre(1, 25, 1, 80, 0, 7, 2);
    selected = 1;
    scrolloffset = 0;
    drawwindow();
    const int32_t shown = std::min(entrycount(), visible);
    const int row = shown == 0 ? 2 : (shown - 1) / 4 + 3;
    const int32_t folders = entrycount() - filecount;
    std::string counts = filecount == 0   ? " No file, "
                         : filecount == 1 ? " One file, "
                                          : listnum(filecount) + "files, ";
    counts += folders == 0   ? "No subdirectory found"
              : folders == 1 ? "One subdirectory found"
                             : listnum(folders) + "subdirectories found";
    if (listcut)
        counts += " (more not listed)";
    color(0, 7);
    writeat(row, 3, counts);
    drawentry(1, true);
    writeat(23, 1, "\xC7" + std::string(78, '\xC4') + "\xB6");
    color(8, 7);
    writeat(24, 29, "..Use arrows to move..");
    drawlistbuttons();
}

// The folder above dir: the last name cut off; "." and ".." are resolved.
std::string parentdir(const std::string& dir)
{
    std::string s = dir;
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    const size_t slash = s.rfind('/');
    const std::string last = slash == std::string::npos ? s : s.substr(slash + 1);
    if (s.empty() || last == "." || last == "..") {
        const std::string r = plat::realname((dir.empty() ? std::string("./") : dir + "/").append(".."));
        if (r.empty())
            return dir;
        return r.back() == '/' ? r : r + "/";
    }
    if (slash == std::string::npos)
        return "./";
    return s.substr(0, slash + 1);
}

void moveselection(int key)
{
    const int32_t n = entrycount();
    drawentry(selected, false);
    switch (key) {
    case keyright:
        if (selected < n)
            ++selected;
        break;
    case keyleft:
        if (selected > 1)
            --selected;
        break;
    case keydown: selected = selected + 4 <= n ? selected + 4 : std::max<int32_t>(n, 1); break;
    case keyup: selected = selected > 4 ? selected - 4 : 1; break;
    default: break;
    }
    // The window follows the selection a row at a time.
    if (selected > scrolloffset + visible) {
        scrolloffset += 4;
        drawwindow();
    } else if (selected <= scrolloffset) {
        scrolloffset -= 4;
        drawwindow();
    }
    drawentry(selected, true);
}

void listing()
{
    savescreen(2);
    const std::string entrydir = datadir;
    listfocus = 1;
    readlisting();
    drawlisting();
    for (;;) {
        const int k = readkeycode();
        if (k == keyright || k == keyleft || k == keydown || k == keyup) {
            moveselection(k);
        } else if (k == keytab || k == keyshifttab) {
            listfocus = listfocus == 1 ? 2 : 1;
            drawlistbuttons();
        } else if (k == keyenter && listfocus == 1) {
            if (selected < 1 || selected > entrycount())
                continue;
            const size_t i = static_cast<size_t>(selected - 1);
            if (entrykind[i] == 0) {
                datafilename = entryname[i];
                break;
            }
            const std::string next = entrykind[i] == 2
                                         ? parentdir(datadir)
                                         : (datadir.empty() ? "./" : datadir) + entryname[i] + "/";
            if (!canlist(next)) {
                plat::vidbeep();
                continue;
            }
            datadir = next;
            readlisting();
            drawlisting();
        } else if (k == keyenter || k == keyesc || k == 'C' || k == 'c') {
            datadir = entrydir;
            break;
        }
    }
    restorescreen(2);
}

bool maskvalid(const std::string& mask)
{
    return mask.find('/') == std::string::npos;
}

}  // namespace

bool maskmatch(const std::string& mask, const char* name)
{
    if (::fnmatch(mask.c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0)
        return true;
    // "X.*" matches X itself, a name without extension.
    if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 && std::strchr(name, '.') == nullptr)
        return ::fnmatch(mask.substr(0, mask.size() - 2).c_str(), name, FNM_CASEFOLD | FNM_PERIOD) == 0;
    return false;
}

std::string normalmask(const std::string& mask)
{
    if (mask.empty())
        return "*.*";
    const size_t dot = mask.find('.');
    if (dot == std::string::npos)
        return mask.substr(0, 8) + ".*";
    if (dot == 0 && mask.size() > 1)
        return "*" + mask.substr(0, 4);
    if (dot + 1 < mask.size())
        return mask.substr(0, std::min<size_t>(dot, 8)) + "." + mask.substr(dot + 1, 3);
    return mask.substr(0, std::min<size_t>(dot, 8)) + ".";
}

void transfertdata()
{
    procname = "transfertdata";
    savescreen(1);
    const std::string entrymask = filemask, entrydir = datadir, entryfile = datafilename;
    if (filemask.empty())
        filemask = "*.*";
    if (!validatedir())
        validatedir();
    drawdialog();
    clearfirst[1] = clearfirst[2] = clearfirst[3] = 1;
    focus = 3;
    for (;;) {
        const int k = readkeycode();
        if (k == keytab || k == keyshifttab) {
            if (focus == 1) {
                filemask = normalmask(filemask);
                if (!maskvalid(filemask)) {
                    plat::vidbeep();
                    filemask.clear();
                    clearfirst[1] = 0;
                    drawfields();
                    continue;
                }
            } else if (focus == 2 && !validatedir()) {
                plat::vidbeep();
                datadir.clear();
                clearfirst[2] = 0;
                drawfields();
                continue;
            }
            if (k == keytab)
                focus = static_cast<int16_t>(focus >= 7 ? 1 : focus + 1);
            else
                focus = static_cast<int16_t>(focus <= 1 ? 7 : focus - 1);
            clearfirst[1] = clearfirst[2] = clearfirst[3] = 1;
            drawfields();
            continue;
        }
        if (k == keyesc || (k == keyenter && focus == 7)) {
            filemask = entrymask;
            datadir = entrydir;
            datafilename = entryfile;
            break;
        }
        if (k == keyenter) {
            if (focus == 6) {
                listing();
                drawdialog();
                continue;
            }
            const bool saving = focus != 5;
            const int result = saving ? savedata() : loaddata();
            procname = "transfertdata";
            // Saved as a data file, the data are in a file of the operator's
            // now: their recovery copy goes (a CSV leaves them unsaved).
            if (saving && result == 0 && datanotsaved == 0)
                recoverydrop();
            if (result == 0)
                break;
            drawdialog();
            continue;
        }
        if (focus > 3)
            continue;
        std::string& field = focus == 1 ? filemask : focus == 2 ? datadir : datafilename;
        const size_t limit = focus == 2 ? 40 : 12;
        if (k == keybackspace) {
            clearfirst[focus] = 0;
            if (!field.empty())
                field.pop_back();
        } else if (k >= 32 && k <= 255 && k != 127) {
            // Characters only: a control code (Ctrl+K) is no part of a name.
            if (clearfirst[focus] == 1) {
                field.clear();
                clearfirst[focus] = 0;
            }
            if (field.size() < limit)
                field += static_cast<char>(k);
        } else {
            continue;
        }
        drawfields();
    }
    restorescreen(1);
}
