// Every file and memory call of the save, the load, the settings write, the
// trace and the run's temporary file made to fail in turn, at each call the
// operation makes, with each errno a disk can give: the old file stays as it
// was, the failure is told, and success is reported only with the new bytes
// whole. The calls are counted first with nothing armed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "acquisition/memory.h"
#include "acquisition/tempfile.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "link/trace.h"
#include "platform/frontend.h"
#include "platform/inject.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "settings/inifile.h"
#include "tests/support/scratch.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

const int errnos[] = {ENOSPC, EIO, EACCES, EROFS, EFBIG, ENOENT, plat::shortwrite};
const char* const kindnames[] = {"open",   "read", "write", "fsync", "rename",
                                 "unlink", "list", "stat",  "clock", "memory"};

std::string readfile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(folder))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

// The rows of page 0 in one text.
std::string screentext()
{
    std::string all;
    for (int r = 1; r <= 25; ++r)
        all += plat::vidtext(r) + "\n";
    return all;
}

class Inject : public ::testing::Test {
  protected:
    scratch::folder tmp{"inject"};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        datadir = dir.string() + "/";
    }
    void TearDown() override
    {
        plat::failreset();
        plat::keydiscard();
        linktrace.clear();
    }

    // Runs `once` with nothing armed to count its calls, then once for every
    // call of every kind and every errno with that call failing; the runs
    // check themselves. An unlink never answers ENOENT for a name that is
    // there, nor does any call but a write write short.
    static void eachfailure(const std::function<void()>& once)
    {
        int counts[plat::callkinds];
        plat::failreset();
        {
            SCOPED_TRACE("nothing failing");
            once();
        }
        for (int k = 0; k < plat::callkinds; ++k)
            counts[k] = plat::callcount(static_cast<plat::callkind>(k));
        for (int k = 0; k < plat::callkinds; ++k)
            for (int n = 1; n <= counts[k]; ++n)
                for (const int err : errnos) {
                    if ((err == plat::shortwrite && k != plat::callwrite) ||
                        (err == ENOENT && k == plat::callunlink))
                        continue;
                    const std::string what = std::string(kindnames[k]) + " call " + std::to_string(n) +
                                             " of " + std::to_string(counts[k]) + " failing with " +
                                             (err == plat::shortwrite ? "a short write" : std::strerror(err));
                    SCOPED_TRACE(what);
                    plat::failreset();
                    plat::failcall(static_cast<plat::callkind>(k), n, err);
                    once();
                }
        plat::failreset();
    }
};

// A data set of five points, both channels.
void dataset()
{
    trsmode = 1;
    abscissakind = 1;
    chanmode = 3;
    header[1] = "QMX7300 :   12-24-2026   01:02:03";
    header[2] = std::string(header[1].size(), '=');
    header[3] = "Channel A : gain = 10             Drift =  0 * 10-8 Vs/s";
    header[4] = "Channel B : gain = 1              Drift =  0 * 10-8 Vs/s";
    header[5] = "Timer                                           ";
    resizedata(5);
    pointcount = 5;
    for (int i = 1; i <= 5; ++i) {
        abscissa[i] = 10.0 * i;
        chana[i] = {0.0, 1.0 * i, 0.5 * i * (i + 1)};
        chanb[i] = {0.0, -2.0 * i, -1.0 * i * (i + 1)};
    }
    datanotsaved = 1;
}

// A save over OLD.DAT: the operator says YES to the overwrite question, and
// the box at its end (saved, or why not) is left on the screen.
std::string savemessage()
{
    plat::keydiscard();
    datafilename = "OLD.DAT";
    plat::keywhen("already exists : overwrite it ?", {'y'});
    try {
        savedata();
    } catch (const plat::starved&) {
    }
    plat::keydiscard();
    return screentext();
}

TEST_F(Inject, SaveKeepsTheOldFileAndSaysWhatFailed)
{
    const std::string old = "the previous file\r\n";
    // The bytes a save that works writes.
    dataset();
    writefile(dir / "OLD.DAT", old);
    ASSERT_NE(savemessage().find("File OLD.DAT saved"), std::string::npos);
    const std::string saved = readfile(dir / "OLD.DAT");
    int failures = 0;
    eachfailure([&] {
        dataset();
        writefile(dir / "OLD.DAT", old);
        const std::string shown = savemessage();
        if (shown.find("File OLD.DAT saved") != std::string::npos) {
            EXPECT_EQ(readfile(dir / "OLD.DAT"), saved);
            EXPECT_EQ(datanotsaved, 0);
        } else {
            ++failures;
            EXPECT_NE(shown.find("Can not "), std::string::npos) << shown;
            EXPECT_NE(shown.find("OLD.DAT"), std::string::npos) << shown;
            EXPECT_EQ(readfile(dir / "OLD.DAT"), old);
            EXPECT_EQ(datanotsaved, 1);
        }
        EXPECT_EQ(names(dir), std::vector<std::string>{"OLD.DAT"});
    });
    EXPECT_GT(failures, 20);
}

// The calls whose failure always fails a save (and the settings write), and
// what the save says then.
TEST_F(Inject, FailuresThatAlwaysFailTheSave)
{
    const struct {
        plat::callkind kind;
        int n, err;
        const char* said;
    } rows[] = {
        {plat::callwrite, 1, ENOSPC, "Can not write file %s : disk full"},
        {plat::callwrite, 1, EFBIG, "Can not write file %s : file too large"},
        {plat::callwrite, 1, EDQUOT, "Can not write file %s : disk quota exceeded"},
        {plat::callwrite, 1, EIO, "Can not write file %s : Input/output error"},
        {plat::callfsync, 1, EIO, "Can not write file %s : Input/output error"},
        {plat::callopen, 1, EACCES, "Can not open file %s"},
        {plat::callopen, 1, EROFS, "Can not open file %s"},
        {plat::callrename, 2, EROFS, "Can not write file %s : no permission"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.said);
        dataset();
        writefile(dir / "OLD.DAT", "old\r\n");
        plat::failreset();
        plat::failcall(r.kind, r.n, r.err);
        const std::string shown = savemessage();
        // The path may be shortened at its start to fit the box.
        const std::string said = r.said;
        const size_t at = said.find("%s");
        EXPECT_NE(shown.find(said.substr(0, at)), std::string::npos) << shown;
        EXPECT_NE(shown.find("OLD.DAT" + said.substr(at + 2)), std::string::npos) << shown;
        EXPECT_EQ(readfile(dir / "OLD.DAT"), "old\r\n");

        inifilename = (dir / "QMXDESK.INI").string();
        writefile(inifilename, "COMMODE  2 \r\n");
        plat::failreset();
        plat::failcall(r.kind, r.n, r.err);
        ioinit(0);
        EXPECT_EQ(linkerror, 1);
        EXPECT_EQ(readfile(inifilename), "COMMODE  2 \r\n");
        fs::remove(inifilename);
    }
}

// A file of 5201 points takes several reads: one failing part way must not
// load the points before it as if they were the whole file.
TEST_F(Inject, LoadChangesNothingUnlessTheWholeFileWasRead)
{
    dataset();
    resizedata(5200);
    pointcount = 5200;
    for (int i = 1; i <= 5200; ++i) {
        abscissa[i] = 10.0 * i;
        chana[i] = {0.0, 1.0 * i, 0.5 * i * (i + 1)};
    }
    datafilename = "BIG.DAT";
    plat::keyscript({keyenter});
    ASSERT_EQ(savedata(), 0);
    const std::string file = readfile(dir / "BIG.DAT");
    ASSERT_GT(file.size(), 4u << 16);
    const auto load = [] {
        plat::keydiscard();
        datafilename = "BIG.DAT";
        try {
            loaddata();
        } catch (const plat::starved&) {
        }
        plat::keydiscard();
        return screentext();
    };
    const auto before = [&] {
        setdefaults();
        datadir = dir.string() + "/";
        dataset();
        datanotsaved = 0;
    };
    before();
    ASSERT_NE(load().find("File BIG.DAT loaded"), std::string::npos);
    const std::vector<double> loaded = abscissa;
    const auto loadeda = chana;
    before();
    const std::vector<double> mine = abscissa;
    const auto minea = chana;
    eachfailure([&] {
        before();
        const std::string shown = load();
        if (shown.find("File BIG.DAT loaded") != std::string::npos) {
            EXPECT_EQ(abscissa, loaded);
            EXPECT_EQ(chana, loadeda);
        } else {
            const bool told = shown.find("Can not read file") != std::string::npos ||
                              shown.find("not found") != std::string::npos ||
                              shown.find("not defined for QMX") != std::string::npos ||
                              shown.find("Not enough memory") != std::string::npos;
            EXPECT_TRUE(told) << shown;
            EXPECT_EQ(shown.find("damaged"), std::string::npos) << shown;
            EXPECT_EQ(abscissa, mine);
            EXPECT_EQ(chana, minea);
            EXPECT_EQ(header[1], "QMX7300 :   12-24-2026   01:02:03");
        }
        EXPECT_EQ(readfile(dir / "BIG.DAT"), file);
    });
}

TEST_F(Inject, SettingsWriteKeepsThePreviousFile)
{
    inifilename = (dir / "QMXDESK.INI").string();
    const std::string previous = "COMMODE  2 \r\n";
    eachfailure([&] {
        setdefaults();
        inifilename = (dir / "QMXDESK.INI").string();
        writefile(inifilename, previous);
        linktype = 3;
        ioinit(0);
        if (linkerror == 0)
            EXPECT_EQ(readfile(inifilename), initext());
        else
            EXPECT_EQ(readfile(inifilename), previous);
        EXPECT_EQ(names(dir), std::vector<std::string>{"QMXDESK.INI"});
    });
}

// The trace: what it held stays, a line is written whole or the trace ends
// there, and the exchanges go on either way.
TEST_F(Inject, TraceKeepsItsLinesAndEndsAtAFailure)
{
    const std::string earlier = "2026-12-24 14:03:07.125 > STB,1\n";
    int run = 0;
    eachfailure([&] {
        // A file of its own each run: the trace opens afresh.
        linktrace = (dir / ("trace" + std::to_string(run++) + ".log")).string();
        writefile(linktrace, earlier);
        procname = "readqmx";
        for (int i = 0; i < 3; ++i)
            tracelink(i % 2 ? '<' : '>', "STB," + std::to_string(i) + "\r");
        EXPECT_EQ(procname, "readqmx");
        const std::string text = readfile(linktrace);
        ASSERT_EQ(text.substr(0, earlier.size()), earlier);
        // Whole lines, then at most one cut line, and nothing after it.
        std::vector<std::string> lines;
        std::stringstream rest(text.substr(earlier.size()));
        for (std::string l; std::getline(rest, l);)
            lines.push_back(l);
        const bool cut = !text.empty() && text.back() != '\n';
        for (size_t i = 0; i + (cut ? 1 : 0) < lines.size(); ++i)
            EXPECT_EQ(lines[i].substr(23),
                      std::string(" ") + (i % 2 ? '<' : '>') + " STB," + std::to_string(i) + "\\r");
        EXPECT_LE(lines.size(), 3u);
    });
}

// The run's temporary file: written, read back line by line and removed. A
// failure anywhere is a fault (linkerror), never lines silently lost.
TEST_F(Inject, TemporaryFileFaultsRatherThanLosingLines)
{
    tmpfilename = (dir / "QMXDESK.TMP").string();
    std::string bytes;
    for (int i = 0; i < 8000; ++i)
        bytes += "   " + std::to_string(i) + " A\r\n";
    eachfailure([&] {
        linkerror = 0;
        guard([] { tmpcreate(); });
        guard([&] { tmpwrite(bytes); });
        guard([] { tmpclose(); });
        const bool written = linkerror == 0;
        int lines = 0;
        guard([] { tmpopenread(); });
        guard([&] {
            std::string_view line;
            while (tmpreadline(line))
                if (line == "   " + std::to_string(lines) + " A")
                    ++lines;
        });
        tmpendread();
        guard([] { tmpremove(); });
        if (linkerror == 0) {
            EXPECT_TRUE(written);
            EXPECT_EQ(lines, 8000);
            EXPECT_FALSE(fs::exists(tmpfilename));
        }
        tmpdiscard();
        tmpclose();
    });
}

// The memory budget: a system that cannot say what it has gives no room,
// and the load says so.
TEST_F(Inject, MemoryThatCannotBeToldIsNoRoom)
{
    memorybudget = 0;
    plat::failreset();
    plat::failcall(plat::callmemory, 1, ENOMEM);
    EXPECT_EQ(memoryfree(), 0);
    EXPECT_GT(memoryfree(), 0);
}

}  // namespace
