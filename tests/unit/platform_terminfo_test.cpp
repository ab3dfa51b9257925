// The terminfo reader against the terminfo library itself: every installed
// entry and entries of our own read alike, entries found in the folders and
// order the library searches, and files that are cut short, corrupt or
// hostile read as no entry or without the capability, never past their end
// (the cases parse exact-size copies, so a sanitizer build sees a read past
// one).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminfo.h"
#include "tests/support/envset.h"
#include "tests/support/scratch.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

namespace fs = std::filesystem;
using plat::detail::maxterminfo;
using plat::detail::terminfocaps;
using plat::detail::terminfoentry;
using plat::detail::terminfoin;
using plat::detail::terminfoparse;

// The terminfo library, loaded at run time (libtinfo6 is on every Debian
// system, its headers need not be) and kept loaded, as its caches are: what
// setupterm and the tiget calls say of the capabilities the reader reads.
class library {
  public:
    library()
    {
        handle = dlopen("libtinfo.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        setupterm = reinterpret_cast<int (*)(const char*, int, int*)>(dlsym(handle, "setupterm"));
        tigetflag = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "tigetflag"));
        tigetnum = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "tigetnum"));
        tigetstr = reinterpret_cast<char* (*)(const char*)>(dlsym(handle, "tigetstr"));
        delcurterm = reinterpret_cast<int (*)(void*)>(dlsym(handle, "del_curterm"));
        curterm = static_cast<void**>(dlsym(handle, "cur_term"));
    }
    bool loaded() const { return setupterm && tigetflag && tigetnum && tigetstr && delcurterm && curterm; }

    // The entry `name` (nullptr: TERM's) as the library finds it; false when setupterm
    // refuses, and then err is its reason (-1 no database, 0 no entry or a
    // generic one, 1 a hard-copy terminal).
    bool read(const char* name, terminfocaps& caps, int& err) const
    {
        caps = terminfocaps();
        err = 0;
#if defined(__SANITIZE_ADDRESS__)
        // The library does not free its list of folders when the
        // environment that names them changes.
        const __lsan::ScopedDisabler itsown;
#endif
        // A terminal refused (hard-copy, generic) is still made current.
        const bool ok = setupterm(name, STDOUT_FILENO, &err) == 0;
        if (!ok) {
            if (*curterm)
                delcurterm(*curterm);
            *curterm = nullptr;
            return false;
        }
        const int colours = tigetnum("colors"), rgbnumber = tigetnum("RGB");
        const char* s = tigetstr("RGB");
        caps.colours = colours < 0 ? -1 : colours;
        caps.rgbflag = tigetflag("RGB") == 1;
        caps.rgbnumber = rgbnumber > 0 ? rgbnumber : -1;
        caps.rgbstring = s != nullptr && s != reinterpret_cast<char*>(-1);
        caps.tc = tigetflag("Tc") == 1;
        delcurterm(*curterm);
        *curterm = nullptr;
        return true;
    }

  private:
    void* handle = nullptr;
    int (*setupterm)(const char*, int, int*) = nullptr;
    int (*tigetflag)(const char*) = nullptr;
    int (*tigetnum)(const char*) = nullptr;
    char* (*tigetstr)(const char*) = nullptr;
    int (*delcurterm)(void*) = nullptr;
    void** curterm = nullptr;
};

std::string show(const terminfocaps& c)
{
    return "colors " + std::to_string(c.colours) + (c.rgbflag ? " RGB" : "") +
           (c.rgbnumber > 0 ? " RGB#" + std::to_string(c.rgbnumber) : "") + (c.rgbstring ? " RGB=" : "") +
           (c.tc ? " Tc" : "");
}

bool same(const terminfocaps& a, const terminfocaps& b)
{
    return a.colours == b.colours && a.rgbflag == b.rgbflag && a.rgbnumber == b.rgbnumber &&
           a.rgbstring == b.rgbstring && a.tc == b.tc;
}

void writefile(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Entries compiled by tic from source into dir; false when tic fails.
bool compile(const fs::path& dir, const std::string& source, bool extended = true)
{
    fs::create_directories(dir);
    const fs::path src = dir / "entries.src";
    std::ofstream(src) << source;
    const std::string tic = std::string("tic ") + (extended ? "-x " : "") + "-o '" + dir.string() + "' '" +
                            src.string() + "' > /dev/null 2>&1";
    const bool ok = std::system(tic.c_str()) == 0;
    fs::remove(src);
    return ok;
}

// ---- entries laid out here, part by part, for the cases that spoil one ----

struct shape {
    bool wide = false;  // 32-bit numbers (magic 01036)
    int colours = 256;
    int numbers = 15;   // how many numbers; max_colors is the 14th
    size_t filler = 0;  // more bytes in the string table
    bool extended = true;
    // Each part's names in order, as tic writes them.
    std::vector<std::pair<std::string, int>> bools{{"Tc", 1}, {"XT", 1}}, nums{{"RGB", 8}};
    std::vector<std::pair<std::string, const char*>> strs{{"Se", nullptr}, {"Ss", "\x1b[%p1%d q"}};
};

struct laid {
    std::vector<unsigned char> bytes;
    size_t numbers = 0;    // the standard numbers
    size_t strtabend = 0;  // the end of the standard part
    size_t ext = 0;        // the extended header
    size_t extnames = 0;   // the offsets of the extended names
    size_t exttable = 0;   // the extended string table
    size_t namesat = 0;    // its names, after the strings' values
};

void put16(std::vector<unsigned char>& b, int v)
{
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>(v >> 8 & 0xFF));
}
void putnumber(std::vector<unsigned char>& b, int v, bool wide)
{
    put16(b, v & 0xFFFF);
    if (wide)
        put16(b, static_cast<int>(static_cast<uint32_t>(v) >> 16));
}
void set16(std::vector<unsigned char>& b, size_t at, int v)
{
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8 & 0xFF);
}
void even(std::vector<unsigned char>& b)
{
    if (b.size() % 2)
        b.push_back(0);
}

// Names of 22 bytes and three booleans, so the numbers need a pad byte; a
// string table of odd size, so the extended section needs one too.
laid layout(const shape& s)
{
    laid l;
    std::vector<unsigned char>& b = l.bytes;
    const std::string names = "qmx-test|a test entry";
    const std::string table = std::string("\x1b[2J", 5) + std::string(s.filler, 'x');
    put16(b, s.wide ? 01036 : 0432);
    put16(b, static_cast<int>(names.size() + 1));
    put16(b, 3);
    put16(b, s.numbers);
    put16(b, 2);
    put16(b, static_cast<int>(table.size() + (s.filler ? 1 : 0)));
    b.insert(b.end(), names.begin(), names.end());
    b.push_back(0);
    b.insert(b.end(), {0, 1, 0});
    even(b);
    l.numbers = b.size();
    for (int i = 0; i < s.numbers; ++i)
        putnumber(b, i == 13 ? s.colours : i == 0 ? 80 : -1, s.wide);
    put16(b, 0);
    put16(b, -1);
    b.insert(b.end(), table.begin(), table.end());
    if (s.filler)
        b.push_back(0);
    l.strtabend = b.size();
    if (!s.extended)
        return l;
    even(b);
    l.ext = b.size();
    std::string values, allnames;
    std::vector<int> valueat, nameat;
    for (const auto& [name, text] : s.strs) {
        valueat.push_back(text ? static_cast<int>(values.size()) : -1);
        if (text)
            values += std::string(text) + '\0';
    }
    int items = 0;
    for (const auto* part : {&s.bools, &s.nums})
        for (const auto& cap : *part) {
            nameat.push_back(static_cast<int>(allnames.size()));
            allnames += cap.first + '\0';
        }
    for (const auto& cap : s.strs) {
        nameat.push_back(static_cast<int>(allnames.size()));
        allnames += cap.first + '\0';
        items += cap.second ? 2 : 1;
    }
    items += static_cast<int>(s.bools.size() + s.nums.size());
    put16(b, static_cast<int>(s.bools.size()));
    put16(b, static_cast<int>(s.nums.size()));
    put16(b, static_cast<int>(s.strs.size()));
    put16(b, items);
    put16(b, static_cast<int>(values.size() + allnames.size()));
    for (const auto& cap : s.bools)
        b.push_back(static_cast<unsigned char>(cap.second));
    even(b);
    for (const auto& cap : s.nums)
        putnumber(b, cap.second, s.wide);
    for (int at : valueat)
        put16(b, at);
    l.extnames = b.size();
    for (int at : nameat)
        put16(b, at);
    l.exttable = b.size();
    l.namesat = b.size() + values.size();
    b.insert(b.end(), values.begin(), values.end());
    b.insert(b.end(), allnames.begin(), allnames.end());
    return l;
}

// The reader on an exact-size copy of the bytes.
bool parsed(std::vector<unsigned char> bytes, terminfocaps& caps)
{
    bytes.shrink_to_fit();
    return terminfoparse(bytes.data(), bytes.size(), caps);
}

// ---- the reader against the library ----

// Every entry of the system's folders, and entries of our own with what the
// system's may lack (RGB as a flag, a number and a string, Tc, cancelled
// colours, direct colour in 32-bit numbers, no extended section at all),
// read by both.
TEST(Terminfo, EveryEntryReadsAsTheLibraryReadsIt)
{
    const library lib;
    ASSERT_TRUE(lib.loaded()) << "libtinfo.so.6: " << dlerror();
    const scratch::folder tmp("terminfo");
    const fs::path own = tmp.path() / "own", home = tmp.path() / "home";
    fs::create_directories(home);
    ASSERT_TRUE(compile(own, "qmx-direct|direct colour,\n\tcolors#0x1000000, RGB, use=xterm-256color,\n"
                             "qmx-rgbnumber|RGB as bits a colour,\n\tRGB#8, use=xterm-256color,\n"
                             "qmx-rgbstring|RGB as a string,\n\tRGB=8/8/8, use=xterm,\n"
                             "qmx-tc|the older flag,\n\tTc, use=xterm,\n"
                             "qmx-nocolours|colours cancelled,\n\tcolors@, pairs@, use=xterm-256color,\n"))
        << "tic could not compile the test entries";
    ASSERT_TRUE(compile(own, "qmx-plain|no extended section,\n\tcolors#256, cols#80,\n", false));
    envset sethome("HOME", home.c_str());
    envset nodirs("TERMINFO_DIRS", nullptr);

    int entries = 0, system = 0, legacy = 0, wide = 0, rgb = 0, tc = 0, refused = 0;
    for (const fs::path& root : {fs::path("/usr/share/terminfo"), fs::path("/lib/terminfo"), own}) {
        envset terminfo("TERMINFO", root.c_str());
        std::error_code ec;
        for (fs::recursive_directory_iterator i(root, ec), end; !ec && i != end; i.increment(ec)) {
            if (i.depth() != 1 || !fs::is_regular_file(i->path()))
                continue;
            const std::string name = i->path().filename();
            terminfocaps ours, theirs;
            int err = 0;
            const bool found = terminfoin(root.c_str(), name.c_str(), ours);
            const bool libfound = lib.read(name.c_str(), theirs, err);
            ++entries;
            system += root != own;
            if (libfound) {
                EXPECT_TRUE(found && same(ours, theirs))
                    << i->path() << ": ours " << (found ? show(ours) : "none") << ", the library's "
                    << show(theirs);
            } else {
                // setupterm refuses hard-copy and generic terminals (err 1,
                // 0) that it finds: without colours of note, the depth
                // comes from the TERM name as when there is no entry.
                ++refused;
                EXPECT_TRUE(err == 0 || err == 1) << i->path() << ": setupterm says " << err;
                EXPECT_TRUE(found && !ours.rgbflag && ours.rgbnumber < 0 && !ours.rgbstring && !ours.tc &&
                            ours.colours < 256)
                    << i->path() << ": ours " << (found ? show(ours) : "none");
            }
            std::ifstream f(i->path(), std::ios::binary);
            unsigned char magic[2] = {};
            f.read(reinterpret_cast<char*>(magic), 2);
            legacy += magic[0] == 0x1a && magic[1] == 0x01;
            wide += magic[0] == 0x1e && magic[1] == 0x02;
            rgb += ours.rgbflag || ours.rgbnumber > 0 || ours.rgbstring;
            tc += ours.tc;
        }
    }
    std::printf(
        "%d entries (%d of the system's), %d legacy, %d with 32-bit numbers, %d with RGB, %d with Tc; "
        "%d refused by setupterm\n",
        entries, system, legacy, wide, rgb, tc, refused);
    EXPECT_GE(system, 30);  // ncurses-base's at the least
    EXPECT_GE(legacy, 3);
    EXPECT_GE(wide, 2);
    EXPECT_GE(rgb, 3);
    EXPECT_GE(tc, 1);
    EXPECT_EQ(legacy + wide, entries);
    EXPECT_LT(refused, entries / 10);
}

// Entries laid out by the test itself, before they are spoilt below: the
// library reads them as the reader does.
TEST(Terminfo, EntriesLaidOutHereReadAsTheLibraryReadsThem)
{
    const library lib;
    ASSERT_TRUE(lib.loaded()) << "libtinfo.so.6: " << dlerror();
    const scratch::folder tmp("terminfo");
    envset terminfo("TERMINFO", tmp.string().c_str());
    envset home("HOME", tmp.string().c_str());
    shape rgbstring;
    rgbstring.strs = {{"RGB", ""}, {"Ss", "x"}};
    rgbstring.bools = {{"RGB", 0}, {"Tc", 2}};  // not 1: false
    shape nothing;
    nothing.extended = false;
    nothing.colours = -2;
    shape wide;
    wide.wide = true;
    wide.colours = 0x1000000;
    wide.nums = {{"RGB", 24}};
    shape few;
    few.numbers = 13;
    few.nums = {{"RGB", -2}};
    const std::pair<const char*, shape> cases[] = {
        {"default", shape()}, {"rgbstring", rgbstring}, {"nothing", nothing}, {"wide", wide}, {"few", few}};
    for (const auto& [name, s] : cases) {
        writefile(tmp.path() / "q" / (std::string("q") + name), layout(s).bytes);
        terminfocaps ours, theirs;
        int err = 0;
        const std::string term = std::string("q") + name;
        ASSERT_TRUE(lib.read(term.c_str(), theirs, err)) << name << ": setupterm says " << err;
        ASSERT_TRUE(terminfoin(tmp.string().c_str(), term.c_str(), ours)) << name;
        EXPECT_TRUE(same(ours, theirs))
            << name << ": ours " << show(ours) << ", the library's " << show(theirs);
    }
}

// ---- files cut short, corrupt or hostile ----

// Every length of an entry in each format: cut inside the standard part,
// none; inside the extended header, the entry without it; inside the
// extended tables, none (as for the library); whole, all of it.
TEST(Terminfo, AnEntryCutAnywhereIsNoneOrWithoutItsExtendedPart)
{
    for (const bool wide : {false, true}) {
        shape s;
        s.wide = wide;
        const laid l = layout(s);
        for (size_t n = 0; n <= l.bytes.size(); ++n) {
            terminfocaps caps;
            const bool found = parsed({l.bytes.begin(), l.bytes.begin() + static_cast<long>(n)}, caps);
            const bool whole = n == l.bytes.size(), standard = n >= l.strtabend && n < l.ext + 10;
            ASSERT_EQ(found, whole || standard) << (wide ? "wide" : "legacy") << ", cut at " << n;
            if (found) {
                EXPECT_EQ(show(caps), whole ? "colors 256 RGB#8 Tc" : "colors 256") << n;
            }
        }
    }
}

// Each part of an entry spoilt. What the library reads of these is the same
// but where the names' offsets lie outside the table: there the library
// (6.4) reads outside it and may crash, so it is not asked here.
TEST(Terminfo, CorruptPartsAreNoEntryOrNoCapability)
{
    struct spoilt {
        const char* what;
        std::function<void(laid&)> spoil;
        const char* read;  // nullptr: no entry
    };
    const auto header = [](size_t at, int v) { return [=](laid& l) { set16(l.bytes, at, v); }; };
    const auto ext = [](size_t at, int v) { return [=](laid& l) { set16(l.bytes, l.ext + at, v); }; };
    const auto names = [](int v) {
        return [=](laid& l) {
            for (size_t at = l.extnames; at < l.exttable; at += 2)
                set16(l.bytes, at, v);
        };
    };
    const spoilt cases[] = {
        {"as made", [](laid&) {}, "colors 256 RGB#8 Tc"},
        {"a screen dump's magic", header(0, 0433), nullptr},
        {"the magic's bytes swapped", header(0, 0x1a01), nullptr},
        {"names past the end", header(2, 32767), nullptr},
        {"booleans past the end", header(4, 32767), nullptr},
        {"numbers past the end", header(6, 16000), nullptr},
        {"string offsets past the end", header(8, 32767), nullptr},
        {"string table past the end", header(10, 32767), nullptr},
        {"a negative count", header(6, -1), nullptr},
        {"all counts at their most",
         [](laid& l) {
             for (size_t at = 2; at < 12; at += 2)
                 set16(l.bytes, at, 32767);
         },
         nullptr},
        {"extended booleans past the end", ext(0, 32767), nullptr},
        {"extended numbers past the end", ext(2, 32767), nullptr},
        {"extended strings past the end", ext(4, 32767), nullptr},
        {"extended table past the end", ext(8, 32767), nullptr},
        {"a negative extended count", ext(2, -3), nullptr},
        {"the extended table cut", [](laid& l) { l.bytes.resize(l.exttable + 3); }, nullptr},
        {"names' offsets past the table", names(32767), "colors 256"},
        {"names' offsets negative", names(-1), "colors 256"},
        {"names' offsets at the table's last byte",
         [](laid& l) {
             for (size_t at = l.extnames; at < l.exttable; at += 2)
                 set16(l.bytes, at, static_cast<int>(l.bytes.size() - 1 - l.namesat));
         },
         "colors 256"},
        {"colours negative", [](laid& l) { set16(l.bytes, l.numbers + 2 * 13, -7); }, "colors -1 RGB#8 Tc"},
    };
    for (const spoilt& c : cases) {
        laid l = layout(shape());
        c.spoil(l);
        terminfocaps caps;
        const bool found = parsed(l.bytes, caps);
        EXPECT_EQ(found ? show(caps) : "none", c.read ? c.read : "none") << c.what;
    }

    // RGB's name last in the table ("x\0" "Tc\0RGB\0"): its value's offset
    // just past the table, so that where the names begin is not known (the
    // library then finds neither name either); the name misspelt; the
    // name's NUL cut off, the table ending inside the name.
    shape last;
    last.bools = {{"Tc", 1}};
    last.nums.clear();
    last.strs = {{"RGB", "x"}};
    const laid l = layout(last);
    terminfocaps caps;
    ASSERT_TRUE(parsed(l.bytes, caps));
    EXPECT_EQ(show(caps), "colors 256 RGB= Tc");
    laid out = l;
    set16(out.bytes, out.extnames - 2, static_cast<int>(l.bytes.size() - l.exttable + 1));
    ASSERT_TRUE(parsed(out.bytes, caps));
    EXPECT_EQ(show(caps), "colors 256");
    laid misspelt = l;
    std::swap(misspelt.bytes[l.namesat + 3], misspelt.bytes[l.namesat + 4]);
    ASSERT_TRUE(parsed(misspelt.bytes, caps));
    EXPECT_EQ(show(caps), "colors 256 Tc");
    laid cut = l;
    cut.bytes.pop_back();
    set16(cut.bytes, l.ext + 8, static_cast<int>(cut.bytes.size() - l.exttable));
    ASSERT_TRUE(parsed(cut.bytes, caps));
    EXPECT_EQ(show(caps), "colors 256 Tc");

    // Any byte of either format set to any of a few values: whatever it
    // reads as, it is read inside the bytes (seen by a sanitizer build).
    for (const bool wide : {false, true}) {
        shape s;
        s.wide = wide;
        const laid base = layout(s);
        for (size_t at = 0; at < base.bytes.size(); ++at)
            for (const unsigned char v : {0x00, 0x01, 0x7f, 0x80, 0xfe, 0xff}) {
                std::vector<unsigned char> b = base.bytes;
                b[at] = v;
                parsed(b, caps);
            }
    }
}

// What is at an entry's place in the folder, and names that would lead out
// of it.
TEST(Terminfo, OnlyAPlainFileInsideTheFolderIsRead)
{
    const scratch::folder tmp("terminfo");
    const fs::path& dir = tmp.path();
    const std::vector<unsigned char> entry = layout(shape()).bytes;
    writefile(dir / "q" / "qmx", entry);
    writefile(dir / "a" / "a" / "b", entry);  // where a/b would be
    writefile(dir / ".hidden", entry);        // where .hidden would be
    fs::create_directories(dir / "f");
    ASSERT_EQ(mkfifo((dir / "f" / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "d" / "dir");
    writefile(dir / "e" / "empty", {});
    std::vector<unsigned char> junk = entry;  // the library reads the first 32 KB
    junk.resize(maxterminfo + 5000, 'x');
    writefile(dir / "j" / "junk", junk);
    shape big;
    big.filler = 32700;
    writefile(dir / "b" / "big", layout(big).bytes);  // its extended part beyond 32 KB
    big.filler = 32000;
    writefile(dir / "b" / "bigok", layout(big).bytes);
    fs::create_directories(dir / "l");
    fs::create_symlink("../q/qmx", dir / "l" / "link");

    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"qmx", true},   {"a/b", false}, {".hidden", false}, {"..", false},  {".", false},
        {"fifo", false}, {"dir", false}, {"empty", false},   {"", false},    {"nothing", false},
        {"junk", true},  {"big", false}, {"bigok", true},    {"link", true},
    };
    for (const auto& c : cases) {
        terminfocaps caps;
        EXPECT_EQ(terminfoin(dir.c_str(), c.name, caps), c.found) << c.name;
    }
    std::string longname(5000, 'q');
    terminfocaps caps;
    EXPECT_FALSE(terminfoin(dir.c_str(), longname.c_str(), caps));
}

// ---- where the entry is looked for ----

// An entry qmx-order in each folder, with colours telling which; the
// reader's finds and the library's for the same environment.
TEST(Terminfo, TheEntryIsTheFirstInTheLibrarysOrderOfFolders)
{
    const library lib;
    ASSERT_TRUE(lib.loaded()) << "libtinfo.so.6: " << dlerror();
    const scratch::folder tmp("terminfo");
    const fs::path& t = tmp.path();
    const auto place = [&](const fs::path& dir, const char* name, int colours) {
        shape s;
        s.colours = colours;
        writefile(dir / std::string(1, name[0]) / name, layout(s).bytes);
    };
    place(t / "ti", "qmx-order", 1);
    place(t / "home" / ".terminfo", "qmx-order", 2);
    place(t / "d1", "qmx-order", 3);
    place(t / "d2", "qmx-order", 4);
    place(t / "d2", "xterm", 5);
    writefile(t / "hex" / "71" / "qmx-order", layout(shape()).bytes);  // 'q' as hex: not looked at
    writefile(t / "bad" / "q" / "qmx-order", {0x1a, 0x01, 0x30});      // no entry: the search goes on
    fs::create_directories(t / "empty");
    const std::string ti = (t / "ti").string(), home = (t / "home").string(), d1 = (t / "d1").string(),
                      d2 = (t / "d2").string(), hex = (t / "hex").string(), bad = (t / "bad").string(),
                      empty = (t / "empty").string();
    // The system's xterm has 8 colours, unless /etc/terminfo has one.
    const int sys = fs::exists("/etc/terminfo/x/xterm") ? -2 : 8;
    const std::string d1d2 = d1 + ":" + d2, d2d1 = d2 + ":" + d1, emptyd2 = "::" + d2 + ":",
                      d1emptyd2 = d1 + "::" + d2;

    const struct {
        const char *what, *terminfo, *home, *dirs, *term;
        int colours;  // -1 none; -2 whatever the library finds
    } cases[] = {
        {"TERMINFO first", ti.c_str(), home.c_str(), d1.c_str(), "qmx-order", 1},
        {"then HOME/.terminfo", nullptr, home.c_str(), d1.c_str(), "qmx-order", 2},
        {"an empty TERMINFO as none", "", home.c_str(), d1.c_str(), "qmx-order", 2},
        {"on after TERMINFO without it", empty.c_str(), home.c_str(), d1.c_str(), "qmx-order", 2},
        {"on after a file that is no entry", bad.c_str(), home.c_str(), d1.c_str(), "qmx-order", 2},
        {"not in a hexadecimal folder", hex.c_str(), home.c_str(), d1.c_str(), "qmx-order", 2},
        {"then TERMINFO_DIRS", nullptr, empty.c_str(), d1.c_str(), "qmx-order", 3},
        {"without HOME", nullptr, nullptr, d1.c_str(), "qmx-order", 3},
        {"TERMINFO_DIRS in order", nullptr, empty.c_str(), d2d1.c_str(), "qmx-order", 4},
        {"past empty elements", nullptr, empty.c_str(), emptyd2.c_str(), "qmx-order", 4},
        {"then the system's", ti.c_str(), empty.c_str(), d1.c_str(), "xterm", sys},
        {"TERMINFO_DIRS before the system's", nullptr, empty.c_str(), d1d2.c_str(), "xterm", 5},
        // An empty element is /etc/terminfo alone, not the system's list.
        {"empty as /etc/terminfo", nullptr, empty.c_str(), d1emptyd2.c_str(), "xterm", sys == 8 ? 5 : -2},
        {"an empty TERMINFO_DIRS", nullptr, empty.c_str(), "", "xterm", sys},
        {"nowhere", ti.c_str(), home.c_str(), d1d2.c_str(), "qmx-nowhere", -1},
        {"an empty TERM", ti.c_str(), home.c_str(), d1d2.c_str(), "", -1},
        {"no TERM", ti.c_str(), home.c_str(), d1d2.c_str(), nullptr, -1},
    };
    for (const auto& c : cases) {
        envset a("TERMINFO", c.terminfo), b("HOME", c.home), d("TERMINFO_DIRS", c.dirs), e("TERM", c.term);
        terminfocaps ours, theirs;
        int err = 0;
        const bool found = terminfoentry(std::getenv("TERM"), ours),
                   libfound = lib.read(nullptr, theirs, err);
        EXPECT_EQ(found ? ours.colours : -1, libfound ? theirs.colours : -1)
            << c.what << ": not the library's";
        if (c.colours != -2) {
            EXPECT_EQ(found ? ours.colours : -1, c.colours) << c.what;
        }
    }
}

}  // namespace
