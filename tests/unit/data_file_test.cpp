// Data files: the hand-written fixtures read and written back byte for byte,
// save and load of the data set with drift, the name rule, every message of
// the failure table, damaged files that leave memory as it was, and saves
// that fail (size limit, full disk, read-only folder, kill -9) without
// touching the previous file. Real files in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/datafile.h"
#include "data/table.h"
#include "graph/scale.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(__FILE__).parent_path() / "datafiles";

std::string readfile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writefile(const fs::path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary);
    f << bytes;
}

std::vector<std::string> splitcrlf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t e = text.find("\r\n", at);
        if (e == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, e - at));
        at = e + 2;
    }
    return lines;
}

class DataFile : public ::testing::Test {
  protected:
    scratch::folder tmp{"data"};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        datadir = dir.string() + "/";
    }
    void TearDown() override { plat::keydiscard(); }

    // A data set of n points in memory as a run leaves it, both channels.
    static void dataset(int n, bool fast)
    {
        trsmode = fast ? 2 : 1;
        fastrepetitive = fast ? 4 : 1;
        abscissaus = fast ? 1 : 0;
        abscissakind = 1;
        chanmode = 3;
        gaina = 10;
        gainb = 1;
        header[1] = "QMX7300 :   12-24-2026   01:02:03";
        header[2] = std::string(header[1].size(), '=');
        header[3] = "Channel A : gain = 10             Drift =  0 * 10-8 Vs/s";
        header[4] = "Channel B : gain = 1              Drift =  0 * 10-8 Vs/s";
        header[5] = fast ? "Timer with external synchronization             "
                         : "Timer                                           ";
        header[6] = "Trigger : +,0/25,10";
        header[7] = fast ? "CMS,4,100,0 per.: 2[ms] Not arr." : "";
        resizedata(n);
        pointcount = static_cast<float>(n);
        unsigned seed = 7;
        double cuma = 0, cumb = 0;
        for (int i = 1; i <= n; ++i) {
            seed = seed * 1103515245u + 12345u;
            abscissa[i] = abscissa[i - 1] + (fast ? 250 + (seed >> 28) : 10);
            const double va = static_cast<double>(static_cast<int>(seed >> 8) % 200001 - 100000) / 4;
            const double vb = static_cast<double>(static_cast<int>(seed >> 12) % 2001 - 1000);
            cuma += va;
            cumb += vb;
            chana[i] = {0.0, va, cuma};
            chanb[i] = {0.0, vb, cumb};
            flaga[i] = i % 17 == 0 ? '!' : ' ';
            flagb[i] = i % 23 == 0 ? '!' : ' ';
        }
        datanotsaved = 1;
        datatitle = "UNTITLED";
    }

    // save/load answering every box: the overwrite question with YES, the
    // completion or error box with ENTER.
    static int save(const std::string& name, bool overwrite = false)
    {
        datafilename = name;
        if (overwrite)
            plat::keywhen("already exists : overwrite it ?", {'y'});
        plat::keyscript({keyenter});
        const int r = savedata();
        plat::keydiscard();
        return r;
    }
    static int load(const std::string& name)
    {
        datafilename = name;
        plat::keyscript({keyenter});
        const int r = loaddata();
        plat::keydiscard();
        return r;
    }
};

// What a load that failed must leave untouched.
struct snapshot {
    float points;
    std::vector<double> x;
    std::vector<std::array<double, 3>> a, b;
    std::array<std::string, 13> head;
    std::array<double, 3> rates;
    int16_t kind, notsaved;
    std::string title;
    float rep;
    static snapshot take()
    {
        return {pointcount, abscissa,     chana,        chanb,     header,
                drift,      abscissakind, datanotsaved, datatitle, fastrepetitive};
    }
    bool same() const
    {
        return points == pointcount && x == abscissa && a == chana && b == chanb && head == header &&
               rates == drift && kind == abscissakind && notsaved == datanotsaved && title == datatitle &&
               rep == fastrepetitive;
    }
};

TEST_F(DataFile, FixturesLoadAndSaveBackByteForByte)
{
    struct fixture {
        const char* name;
        int16_t mode;  // trigger mode in force, 2 for the fast-mode file
        float points;
    };
    for (const fixture& f :
         {fixture{"BOTH.DAT", 1, 4}, fixture{"BONLY.DAT", 3, 3}, fixture{"FAST.DAT", 2, 4}}) {
        SCOPED_TRACE(f.name);
        setdefaults();
        datadir = dir.string() + "/";
        trsmode = f.mode;
        const std::string original = readfile(fixtures / f.name);
        ASSERT_FALSE(original.empty());
        writefile(dir / f.name, original);
        plat::keywhen(std::string("File ") + f.name + " loaded", {keyenter});
        EXPECT_EQ(load(f.name), 0);
        EXPECT_EQ(pointcount, f.points);
        EXPECT_EQ(datatitle, f.name);
        EXPECT_EQ(datanotsaved, 0);
        fs::remove(dir / f.name);
        plat::keywhen(std::string("File ") + f.name + " saved", {keyenter});
        EXPECT_EQ(save(f.name), 0);
        EXPECT_EQ(readfile(dir / f.name), original);
    }
}

TEST_F(DataFile, FixtureValuesCarryTheirDriftBack)
{
    writefile(dir / "BOTH.DAT", readfile(fixtures / "BOTH.DAT"));
    ASSERT_EQ(load("BOTH.DAT"), 0);
    // 1.5 per second on ms data: 0.0015 per abscissa unit.
    EXPECT_EQ(drift[1], 1.5);
    EXPECT_EQ(abscissakind, 1);
    EXPECT_NEAR(chana[2][1], -20 + 0.0015 * 10, 1e-9);
    EXPECT_NEAR(chana[2][2], 1214 + 0.0015 * 20, 1e-9);
    EXPECT_EQ(chanb[4][1], -1000000);
    EXPECT_EQ(flaga[3], '!');
    EXPECT_EQ(flagb[2], '!');
    EXPECT_EQ(flagb[3], ' ');

    writefile(dir / "BONLY.DAT", readfile(fixtures / "BONLY.DAT"));
    ASSERT_EQ(load("BONLY.DAT"), 0);
    EXPECT_EQ(abscissakind, 2);
    EXPECT_EQ(drift[1], 0);
    EXPECT_EQ(drift[2], -0.25);
    EXPECT_EQ(abscissa[0], 100);
    EXPECT_EQ(chanb[1][1], 12 + -0.25 * (50 - 100));
    EXPECT_EQ(chanb[3][2], 40 + -0.25 * (-50 - 100));
    EXPECT_EQ(flagb[2], '!');
    EXPECT_EQ(header[8].substr(9, 8), "position");

    trsmode = 2;
    writefile(dir / "FAST.DAT", readfile(fixtures / "FAST.DAT"));
    ASSERT_EQ(load("FAST.DAT"), 0);
    // The header's 2.5 per second is 0.0025 per ms, 2.5e-6 per us.
    EXPECT_DOUBLE_EQ(drift[1], 0.0025);
    EXPECT_NEAR(chana[1][1], 500 + 2.5e-6 * 100000, 1e-9);
    EXPECT_NEAR(chana[4][2], 748 + 2.5e-6 * 1200000, 1e-9);
    EXPECT_EQ(fastrepetitive, 4);
    EXPECT_EQ(fastincrement, 100);
    EXPECT_EQ(timemode, "IFT");
    EXPECT_EQ(fastperiod, 2000);
    EXPECT_EQ(arranged, 1);
}

// The drift text of a file read and written again is the one it had, for
// rates whose binary fractions fall just short of the shown digit.
TEST_F(DataFile, DriftTextsSurviveLoadAndSave)
{
    struct rate {
        const char* file;
        int16_t mode;
        const char* shown;  // the number of the drift text, its blank or "-" first
        const char* unit;
    };
    for (const rate& r : {rate{"FAST.DAT", 2, "-196.9", "s"}, rate{"FAST.DAT", 2, "-192.4", "s"},
                          rate{"FAST.DAT", 2, " 2.3", "s"}, rate{"FAST.DAT", 2, " 1234.7", "s"},
                          rate{"BOTH.DAT", 1, "-19.7", "s"}, rate{"BONLY.DAT", 3, "-16.382", "pls"},
                          rate{"BONLY.DAT", 3, "-16.379", "pls"}, rate{"BONLY.DAT", 3, " .007", "pls"}}) {
        SCOPED_TRACE(std::string(r.file) + r.shown);
        setdefaults();
        datadir = dir.string() + "/";
        trsmode = r.mode;
        auto lines = splitcrlf(readfile(fixtures / r.file));
        const int at = lines[2].find("OFF") == std::string::npos ? 2 : 3;
        lines[at] = lines[at].substr(0, 34) + "Drift = " + r.shown + " * 10-8 Vs/" + r.unit;
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        writefile(dir / r.file, text);
        ASSERT_EQ(load(r.file), 0);
        ASSERT_EQ(save(r.file, true), 0);
        EXPECT_EQ(splitcrlf(readfile(dir / r.file))[at], lines[at]);
    }
}

// Save then load restores every value up to the integer rounding of the
// file and the rounding of the drift text, in ms, us and pulse files.
TEST_F(DataFile, SaveLoadRestoresValuesWithDrift)
{
    struct rates {
        bool fast;
        int16_t kind;
        double a, b;  // per second (ms data), per ms (us data), per pulse
    };
    for (const rates& r :
         {rates{false, 1, 12.3, -4.5}, rates{true, 1, 0.0123, -0.0071}, rates{false, 2, 0.125, -2.5}}) {
        SCOPED_TRACE(r.fast ? "fast" : r.kind == 2 ? "pulses" : "ms");
        dataset(300, r.fast);
        abscissakind = r.kind;
        if (r.kind == 2)
            header[5] = "Incremental encoder without index signal        ";
        drift = {0.0, r.a, r.b};
        const auto x = abscissa;
        const auto a = chana, b = chanb;
        const auto fa = flaga, fb = flagb;
        ASSERT_EQ(save("RUN1", fs::exists(dir / "RUN1.DAT")), 0);
        EXPECT_EQ(datafilename, "RUN1.DAT");
        EXPECT_EQ(datanotsaved, 0);
        // Memory is changed between save and load, the load puts it back.
        resizedata(3);
        pointcount = 3;
        drift = {0.0, 0.0, 0.0};
        ASSERT_EQ(load("RUN1.DAT"), 0);
        ASSERT_EQ(pointcount, 300);
        EXPECT_DOUBLE_EQ(drift[1], r.a);
        EXPECT_DOUBLE_EQ(drift[2], r.b);
        for (int i = 0; i <= 300; ++i) {
            ASSERT_EQ(abscissa[i], x[i]) << i;
            ASSERT_NEAR(chana[i][1], a[i][1], 0.5) << i;
            ASSERT_NEAR(chana[i][2], a[i][2], 0.5) << i;
            ASSERT_NEAR(chanb[i][1], b[i][1], 0.5) << i;
            ASSERT_NEAR(chanb[i][2], b[i][2], 0.5) << i;
            ASSERT_EQ(flaga[i], fa[i]);
            ASSERT_EQ(flagb[i], fb[i]);
        }
    }
}

// The unit and the drift texts a file carries are those of its data, also
// when the trigger mode in force has changed since the run.
TEST_F(DataFile, UnitAndDriftFollowTheDataNotTheModeInForce)
{
    const auto line = [&](const char* file, int n) {
        std::istringstream in(readfile(dir / file));
        std::string l;
        for (int i = 1; i <= n; ++i)
            std::getline(in, l);
        return l;
    };
    dataset(20, false);  // ms data, then the instrument set for fast mode
    drift = {0.0, 12.3, 0.0};
    trsmode = 2;
    fastrepetitive = 4;
    ASSERT_EQ(save("MS"), 0);
    EXPECT_EQ(line("MS.DAT", 9).substr(14, 3), " ms");
    EXPECT_EQ(line("MS.DAT", 3).substr(34), "Drift =  12.3 * 10-8 Vs/s\r");
    dataset(20, true);  // us data, then the instrument back in timer mode
    drift = {0.0, 0.0123, 0.0};
    trsmode = 1;
    fastrepetitive = 1;
    ASSERT_EQ(save("US"), 0);
    EXPECT_EQ(line("US.DAT", 9).substr(14, 3), " us");
    EXPECT_EQ(line("US.DAT", 3).substr(34), "Drift =  12.3 * 10-8 Vs/s\r");

    trsmode = 2;
    fastrepetitive = 4;
    ASSERT_EQ(load("MS.DAT"), 0);
    EXPECT_EQ(abscissaus, 0);
    EXPECT_DOUBLE_EQ(drift[1], 12.3);
    EXPECT_EQ(textcha(3), "Drift =  12.3 * 10-8 Vs/s");
    trsmode = 1;
    fastrepetitive = 1;
    ASSERT_EQ(load("US.DAT"), 0);
    EXPECT_EQ(abscissaus, 1);
    EXPECT_DOUBLE_EQ(drift[1], 0.0123);
    EXPECT_EQ(textcha(3), "Drift =  12.3 * 10-8 Vs/s");
}

TEST_F(DataFile, LineLayoutOfEachChannelSet)
{
    struct layout {
        const char* a;
        const char* b;
        size_t length;
    };
    for (const layout& l : {layout{"Channel A : gain = 1", "Channel B : gain = 1", 79},
                            layout{"Channel A : gain = 1", "Channel B : OFF", 49},
                            layout{"Channel A : OFF", "Channel B : gain = 1", 48},
                            layout{"Channel A : OFF", "Channel B : OFF", 18}}) {
        dataset(5, false);
        header[3] = l.a;
        header[4] = l.b;
        ASSERT_EQ(save("L.DAT", fs::exists(dir / "L.DAT")), 0);
        const auto lines = splitcrlf(readfile(dir / "L.DAT"));
        ASSERT_EQ(lines.size(), 10u + 6 + 1);
        for (int i = 10; i <= 15; ++i)
            EXPECT_EQ(lines[i].size(), l.length) << l.a << " / " << l.b << " line " << i + 1;
        EXPECT_EQ(lines.back(), "END");
        EXPECT_EQ(lines[10].substr(0, 18), "     0)          0");
    }
    // Markers at column 49 (A) and 79 (B), the title with the name, the
    // drift text from column 35, the external modes' blank line cut.
    dataset(17, false);
    header[6] = std::string(79, ' ');
    ASSERT_EQ(save("M.DAT"), 0);
    const auto lines = splitcrlf(readfile(dir / "M.DAT"));
    EXPECT_EQ(lines[0], "QMX7300 :   M.DAT   12-24-2026   01:02:03");
    EXPECT_EQ(lines[1], std::string(lines[0].size(), '='));
    EXPECT_EQ(lines[2].substr(34), "Drift =  0 * 10-8 Vs/s");
    EXPECT_EQ(lines[5], std::string(76, ' ') + "..");
    EXPECT_EQ(lines[7].substr(14, 4), "time");
    EXPECT_EQ(lines[7].substr(28, 5), "val A");
    EXPECT_EQ(lines[7].substr(73, 5), "cum B");
    EXPECT_EQ(lines[10 + 17][48], '!');
    EXPECT_EQ(lines[10 + 16][48], ' ');
    // Saved again under another name: the new name takes the old one's place.
    ASSERT_EQ(save("N.DAT"), 0);
    EXPECT_EQ(splitcrlf(readfile(dir / "N.DAT"))[0], "QMX7300 :   N.DAT   12-24-2026   01:02:03");
    EXPECT_EQ(header[1], "QMX7300 :   N.DAT   12-24-2026   01:02:03");
    EXPECT_EQ(datatitle, "N.DAT");
}

TEST_F(DataFile, NameRule)
{
    struct rule {
        const char* typed;
        const char* kept;
        bool valid;
    };
    for (const rule& r :
         {rule{"RUN1", "RUN1.DAT", true}, rule{"run1", "run1.DAT", true},
          rule{"ABCDEFGHIJ", "ABCDEFGHIJ.D", false}, rule{"ABCDEFGH.TXT", "ABCDEFGH.TXT", true},
          rule{"ABCDEFGHI.DAT", "ABCDEFGHI.DAT", false}, rule{"", ".DAT", false},
          rule{"a/b.dat", "a/b.dat", false}, rule{"x\ty.dat", "x\ty.dat", false}}) {
        std::string name = r.typed;
        EXPECT_EQ(datanamerule(name), r.valid) << r.typed;
        EXPECT_EQ(name, r.kept);
    }
}

TEST_F(DataFile, FailureMessagesAndResults)
{
    dataset(5, false);
    datafilename = "ABCDEFGHIJ";
    plat::keywhen("File'n name not valid", {keyenter});
    EXPECT_EQ(savedata(), -1);
    EXPECT_EQ(datafilename, "ABCDEFGHIJ.D");
    datafilename = "ABCDEFGHI.DAT";
    plat::keywhen("File's name not valid", {keyenter});
    datanotsaved = 0;
    EXPECT_EQ(loaddata(), -1);

    // An existing file is kept when the operator says NO.
    writefile(dir / "OLD.DAT", "kept");
    datafilename = "OLD.DAT";
    plat::keywhen("File OLD.DAT already exists : overwrite it ?", {keyenter});  // NO has the focus
    EXPECT_EQ(savedata(), -2);
    EXPECT_EQ(readfile(dir / "OLD.DAT"), "kept");

    datafilename = "NONE.DAT";
    plat::keywhen("File " + datadir + "NONE.DAT not found", {keyenter});
    EXPECT_EQ(loaddata(), -2);

    // Refused before anything changes, also with the unsaved question.
    writefile(dir / "OTHER.DAT", "Some other program\r\n1 2 3\r\n");
    datanotsaved = 1;
    const snapshot before = snapshot::take();
    datafilename = "OTHER.DAT";
    plat::keywhen("Last data not saved : continue ?", {'y'});
    plat::keywhen("File " + datadir + "OTHER.DAT not defined for QMX", {keyenter});
    EXPECT_EQ(loaddata(), -3);
    EXPECT_TRUE(before.same());

    writefile(dir / "BOTH.DAT", readfile(fixtures / "BOTH.DAT"));
    datafilename = "BOTH.DAT";
    plat::keywhen("Last data not saved : continue ?", {'n'});
    EXPECT_EQ(loaddata(), 0);
    EXPECT_TRUE(before.same());

    // Too little memory for the file's points: memory stays as it was.
    memorybudget = 40 * 3;
    plat::keywhen("Last data not saved : continue ?", {'y'});
    plat::keywhen("Not enough memory", {keyenter});
    EXPECT_EQ(loaddata(), 0);
    EXPECT_TRUE(before.same());
    EXPECT_TRUE(plat::keyscriptdone());
}

// A long folder is shortened at its start so that the message fits its box
// on one row.
TEST_F(DataFile, LongPathsFitTheMessageBox)
{
    const fs::path deep = dir / std::string(60, 'd') / std::string(60, 'e');
    fs::create_directories(deep);
    datadir = deep.string() + "/";
    datanotsaved = 0;
    datafilename = "NONE.DAT";
    const std::string path = datadir + "NONE.DAT";
    const std::string shown = "File .." + path.substr(path.size() - 51) + " not found";
    ASSERT_EQ(shown.size(), 68u);
    plat::keywhen(shown, {keyenter});
    EXPECT_EQ(loaddata(), -2);
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(DataFile, NameInAnotherCaseFindsTheFile)
{
    writefile(dir / "both.dat", readfile(fixtures / "BOTH.DAT"));
    plat::keywhen("File both.dat loaded", {keyenter});
    EXPECT_EQ(load("BOTH.DAT"), 0);
    EXPECT_EQ(datafilename, "both.dat");
    // A save under the same name in yet another case replaces that file.
    datafilename = "Both.Dat";
    plat::keywhen("File both.dat already exists", {'y'});
    plat::keyscript({keyenter});
    EXPECT_EQ(savedata(), 0);
    EXPECT_FALSE(fs::exists(dir / "Both.Dat"));
    EXPECT_TRUE(fs::exists(dir / "both.dat"));
}

// Damaged files give a message and leave memory as it was; files that are
// merely unusual load as the reader reads them.
TEST_F(DataFile, DamagedAndUnusualFiles)
{
    const std::string good = readfile(fixtures / "BOTH.DAT");
    const auto lines = splitcrlf(good);
    auto join = [](const std::vector<std::string>& ls, size_t upto, const std::string& end) {
        std::string s;
        for (size_t i = 0; i < upto && i < ls.size(); ++i)
            s += ls[i] + end;
        return s;
    };
    std::string letters = good;
    letters.replace(good.find("1234"), 4, "12x4");
    std::string shortline = join(lines, 12, "\r\n") + lines[12].substr(0, 40) + "\r\nEND\r\n";
    std::string badmark = good;
    badmark[good.find("788956!") + 6] = '?';
    std::string badcms = good;
    badcms.replace(good.find("\r\n\r\n") + 2, 0, "CMS,4 per 2");
    std::string binary = std::string("QMX\0\x01\xff\xfe", 7) + std::string(3000, '\x9c') + "\r\n";
    for (int i = 0; i < 20; ++i)
        binary += std::string("\x00\x10\x80garbage\r\n", 12);

    struct bad {
        const char* what;
        std::string bytes;
    };
    for (const bad& b :
         {bad{"header ends at line 5", join(lines, 5, "\r\n")}, bad{"short data line", shortline},
          bad{"letters in a number column", letters}, bad{"marker neither ! nor blank", badmark},
          bad{"fast-mode line without its commas", badcms}, bad{"binary after QMX", binary},
          bad{"empty", ""}}) {
        SCOPED_TRACE(b.what);
        dataset(8, false);
        writefile(dir / "BAD.DAT", b.bytes);
        const snapshot before = snapshot::take();
        datanotsaved = 0;
        datafilename = "BAD.DAT";
        plat::keywhen("File " + datadir + "BAD.DAT ", {keyenter});
        EXPECT_EQ(loaddata(), -3);
        datanotsaved = 1;
        EXPECT_TRUE(before.same());
        plat::keydiscard();
    }

    struct odd {
        const char* what;
        std::string bytes;
        float points;
    };
    std::string many = join(lines, 10, "\r\n");
    for (int i = 0; i <= 6000; ++i) {
        char row[100];
        std::snprintf(row, sizeof row, " %5d) %10d   %12d   %12d   %12d   %12d \r\n", i % 100000, i, i, -i,
                      2 * i, i);
        many += row;
    }
    for (const odd& o :
         {odd{"no END line", join(lines, lines.size() - 1, "\r\n"), 4},
          odd{"LF line ends", join(lines, lines.size(), "\n"), 4},
          odd{"a blank after every line", join(lines, lines.size(), " \r\n"), 4},
          odd{"only the header", join(lines, 10, "\r\n") + "END\r\n", 0},
          odd{"more than 5201 lines", many, 5200}, odd{"end-of-file character", good + "\x1a" + "more", 4}}) {
        SCOPED_TRACE(o.what);
        writefile(dir / "ODD.DAT", o.bytes);
        datanotsaved = 0;
        EXPECT_EQ(load("ODD.DAT"), 0);
        EXPECT_EQ(pointcount, o.points);
        if (o.points == 5200) {
            EXPECT_NEAR(chana[5200][1], 5200 + 0.0015, 1e-9);  // drift 1.5 per second, 1 ms apart
            EXPECT_EQ(chanb[5200][2], 5200);
        }
    }

    // Markers at the end of lines whose trailing blank is gone read as blank.
    std::string stripped;
    for (const auto& l : lines) {
        std::string t = l;
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        stripped += t + "\r\n";
    }
    writefile(dir / "ODD.DAT", stripped);
    EXPECT_EQ(load("ODD.DAT"), 0);
    EXPECT_EQ(pointcount, 4);
    EXPECT_EQ(flagb[1], ' ');
    EXPECT_EQ(flagb[2], '!');
}

// Numbers beyond the range of a double, in a data line, in a drift rate or
// reached by adding the drift back, make the file damaged at their line.
TEST_F(DataFile, NumbersBeyondADoubleAreDamage)
{
    const auto lines = splitcrlf(readfile(fixtures / "BOTH.DAT"));
    // The file with line n (1-based) replaced.
    const auto with = [&](size_t n, const std::string& line) {
        std::string s;
        for (size_t i = 0; i < lines.size(); ++i)
            s += (i + 1 == n ? line : lines[i]) + "\r\n";
        return s;
    };
    const std::string l13 = lines[12];
    // A rate of 1e307 per second, 1e304 per ms, over 9999999960 ms.
    std::string far = with(3, lines[2].substr(0, 42) + "1e307 * 10-8 Vs/s");
    far.replace(far.find("     4)         40"), 18, "     4) 9999999999");
    const struct bad {
        const char* what;
        std::string bytes;
        int line;
    } rows[] = {
        {"individual A of 9e999", with(13, l13.substr(0, 28) + " 9e999" + l13.substr(33)), 13},
        {"abscissa of -9E+999", with(13, l13.substr(0, 8) + "-9E+999000" + l13.substr(18)), 13},
        {"cumulated B of 400 digits, by its fields",
         with(13, l13.substr(0, 66) + "%" + std::string(400, '9') + "!"), 13},
        {"drift of A of -9e999", with(3, lines[2].substr(0, 42) + "-9e999 * 10-8 Vs/s"), 3},
        {"drift of B of 400 digits", with(4, lines[3].substr(0, 42) + std::string(400, '7')), 4},
        {"drift added back beyond a double", far, 15},
    };
    for (const bad& b : rows) {
        SCOPED_TRACE(b.what);
        dataset(8, false);
        writefile(dir / "BAD.DAT", b.bytes);
        const snapshot before = snapshot::take();
        datanotsaved = 0;
        datafilename = "BAD.DAT";
        plat::keywhen("File " + datadir + "BAD.DAT damaged at line " + std::to_string(b.line), {keyenter});
        EXPECT_EQ(loaddata(), -3);
        EXPECT_TRUE(plat::keyscriptdone());
        datanotsaved = 1;
        EXPECT_TRUE(before.same());
        plat::keydiscard();
    }
    // A rate that is merely tiny is a rate of 0.
    writefile(dir / "TINY.DAT", with(3, lines[2].substr(0, 42) + "1e-999 * 10-8 Vs/s"));
    datanotsaved = 0;
    EXPECT_EQ(load("TINY.DAT"), 0);
    EXPECT_EQ(drift[1], 0);
}

// A control character anywhere in a data line, even between the columns
// read, makes it damage; DEL and bytes above 127 there are no control
// characters. The line is 79 bytes: the cases fall in its 8-byte words and
// in the bytes after the last whole word.
TEST_F(DataFile, ControlCharactersInADataLineAreDamage)
{
    const auto lines = splitcrlf(readfile(fixtures / "BOTH.DAT"));
    ASSERT_EQ(lines[12].size(), 79u);
    const struct row {
        const char* what;
        size_t at;  // 0-based; at the end appended after a blank
        char c;
        bool damaged;
    } rows[] = {
        {"tab before the abscissa", 7, '\t', true},
        {"NUL between the abscissa and A", 19, '\0', true},
        {"unit separator between A's values", 34, '\x1f', true},
        {"SOH after the marker", 79, '\x01', true},
        {"DEL between the abscissa and A", 19, '\x7f', false},
        {"byte 0x9C between A's values", 34, '\x9c', false},
        {"byte 0xA0 after the marker", 79, '\xa0', false},
        {"blank after the marker", 79, ' ', false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string l = lines[i];
            if (i == 12) {
                if (r.at < l.size())
                    l[r.at] = r.c;
                else
                    l += std::string(" ") + r.c;
            }
            text += l + "\r\n";
        }
        dataset(8, false);
        writefile(dir / "CTRL.DAT", text);
        const snapshot before = snapshot::take();
        datanotsaved = 0;
        datafilename = "CTRL.DAT";
        if (r.damaged) {
            plat::keywhen("File " + datadir + "CTRL.DAT damaged at line 13", {keyenter});
            EXPECT_EQ(loaddata(), -3);
            EXPECT_TRUE(plat::keyscriptdone());
            datanotsaved = 1;
            EXPECT_TRUE(before.same());
            plat::keydiscard();
        } else {
            EXPECT_EQ(load("CTRL.DAT"), 0);
            EXPECT_EQ(pointcount, 4);
        }
    }
}

// Lines written by earlier versions with a value too wide for its column
// ("%" and the whole number, the rest of the line moved) load by their
// blank-separated fields, markers included; such a line that is wrong
// otherwise is still damage.
TEST_F(DataFile, LinesMovedByTheOldPercentFormLoadByTheirFields)
{
    const auto lines = splitcrlf(readfile(fixtures / "BOTH.DAT"));
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == 12)  // point 2: abscissa and individual B too wide
            text += "     2) %12345678901            -20           1214 %-1234567890123         788956!\r\n";
        else if (i == 13)  // point 3: cumulated A too wide, its marker right after it
            text += "     3)         30       99999999   %1234567890123!             3         788959 \r\n";
        else
            text += lines[i] + "\r\n";
    }
    writefile(dir / "OLD.DAT", text);
    ASSERT_EQ(load("OLD.DAT"), 0);
    ASSERT_EQ(pointcount, 4);
    EXPECT_EQ(abscissa[2], 12345678901.0);
    EXPECT_EQ(chanb[2][1], -1234567890123.0);
    EXPECT_EQ(chanb[2][2], 788956);
    EXPECT_EQ(flagb[2], '!');
    EXPECT_EQ(flaga[2], ' ');
    // Drift 1.5 per second on ms data, 30 ms after point 0.
    EXPECT_DOUBLE_EQ(chana[3][2], 1234567890123.0 + 0.0015 * 30);
    EXPECT_EQ(flaga[3], '!');
    EXPECT_EQ(flagb[3], ' ');
    EXPECT_NEAR(chana[4][1], 7 + 0.0015 * (40 - 30), 1e-9);
    // Saved again, the wide values stand in their columns.
    ASSERT_EQ(save("OLD.DAT", true), 0);
    const auto saved = splitcrlf(readfile(dir / "OLD.DAT"));
    EXPECT_EQ(saved[12].substr(8, 10), "1.2346E+10");
    EXPECT_EQ(saved[13].substr(36, 13), "1.234568E+12!");
    EXPECT_EQ(saved[13].size(), 79u);

    for (const char* wrong :
         {"     3)         30       99999999   %1234567890123?             3         788959 ",
          "     3)         30       99999999   %1234567890123!             3 ",
          "     3)         30       99999999   %1234567890123!      3     788959   7",
          "     3         30       99999999   %1234567890123!             3         788959 "}) {
        SCOPED_TRACE(wrong);
        std::string bad = text;
        bad.replace(bad.find("     3)"), bad.find("\r\n", bad.find("     3)")) - bad.find("     3)"), wrong);
        writefile(dir / "BAD.DAT", bad);
        datanotsaved = 0;
        datafilename = "BAD.DAT";
        plat::keywhen("File " + datadir + "BAD.DAT damaged at line 14", {keyenter});
        EXPECT_EQ(loaddata(), -3);
        EXPECT_TRUE(plat::keyscriptdone());
        plat::keydiscard();
    }
}

// Line 7 sets the fast-mode settings only with values the fast-mode dialog
// itself could have made; otherwise the settings in force stay (and so what
// the settings file and the instrument get), the data load, and the
// operator is told once.
TEST_F(DataFile, FastModeLineTakenOnlyWithinTheDialogsLimits)
{
    const auto lines = splitcrlf(readfile(fixtures / "FAST.DAT"));
    struct row {
        const char* line7;
        bool taken;
        float reps = 0, inc = 0, period = 0;  // as taken
    };
    for (const row& r :
         {row{"CMS,99999999999,-1e30,1 per.: 1e39[ms] Arra.", false},
          row{"CMS,0,100,1 per.: 2[ms] Arra.", false}, row{"CMS,65537,100,1 per.: 2[ms] Arra.", false},
          row{"CMS,4.5,100,1 per.: 2[ms] Arra.", false}, row{"CMS,4,-100,1 per.: 2[ms] Arra.", false},
          row{"CMS,4,10000000,1 per.: 2[ms] Arra.", false}, row{"CMS,4,9e999,1 per.: 2[ms] Arra.", false},
          row{"CMS,4,100,9e999 per.: 2[ms] Arra.", false}, row{"CMS,4,100,1 per.:-2[ms] Arra.", false},
          row{"CMS,4,100,1 per.: 1000001[ms] Arra.", false},
          row{"CMS,65536,9999999,1 per.: 1000000[ms] Arra.", true, 65536, 9999999, 1e9f},
          row{"CMS,1,0,1 per.: 0[ms] Arra.", true, 1, 0, 0},
          row{"CMS,4,100,1 per.: .001[ms] Arra.", true, 4, 100, 1}}) {
        SCOPED_TRACE(r.line7);
        setdefaults();
        datadir = dir.string() + "/";
        trsmode = 2;
        fastrepetitive = 8;
        fastincrement = 50;
        fastperiod = 3000;
        timemode = "SSY";
        arranged = 0;
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i)
            text += (i == 6 ? std::string(r.line7) : lines[i]) + "\r\n";
        writefile(dir / "F.DAT", text);
        datafilename = "F.DAT";
        plat::keywhen("File F.DAT loaded", {keyenter});
        if (!r.taken)
            plat::keywhen("Fast mode settings of the file not valid : kept", {keyenter});
        EXPECT_EQ(loaddata(), 0);
        EXPECT_TRUE(plat::keyscriptdone());
        plat::keydiscard();
        EXPECT_EQ(pointcount, 4);
        EXPECT_EQ(header[7], r.line7);
        EXPECT_EQ(arranged, 1);  // the data's own mark
        if (r.taken) {
            EXPECT_EQ(fastrepetitive, r.reps);
            EXPECT_EQ(fastincrement, r.inc);
            EXPECT_EQ(fastperiod, r.period);
            EXPECT_EQ(timemode, "IFT");
        } else {
            EXPECT_EQ(fastrepetitive, 8);
            EXPECT_EQ(fastincrement, 50);
            EXPECT_EQ(fastperiod, 3000);
            EXPECT_EQ(timemode, "SSY");
            EXPECT_EQ(cmscommand(), "CMS,8,50,0");
        }
    }
}

// Positions and trigger numbers have their drift per pulse or trigger, also
// in a file whose line 9 says " us" or whose line 7 is a fast-mode line:
// the loader, the table, the graph and the save all take the file's values
// as they stand.
TEST_F(DataFile, OneDriftRuleForLoaderTableGraphAndSave)
{
    const auto lines = splitcrlf(readfile(fixtures / "BONLY.DAT"));
    struct variant {
        const char* what;
        const char* line5;
        const char* line7;
        const char* unit;
        int16_t mode;
    };
    for (const variant& v :
         {variant{"encoder, unit us", "Incremental encoder without index signal        ", "", " us", 3},
          variant{"trigger numbers, fast-mode line", "External trigger                                ",
                  "CMS,4,100,1 per.: 2[ms] Not arr.", "pls", 2},
          variant{"encoder as written", "Incremental encoder without index signal        ", "", "pls", 3}}) {
        SCOPED_TRACE(v.what);
        setdefaults();
        datadir = dir.string() + "/";
        trsmode = v.mode;
        fastrepetitive = v.mode == 2 ? 4 : 1;
        auto ls = lines;
        ls[4] = v.line5;
        ls[6] = v.line7;
        ls[8].replace(14, 3, v.unit);
        std::string text;
        for (const auto& l : ls)
            text += l + "\r\n";
        writefile(dir / "P.DAT", text);
        ASSERT_EQ(load("P.DAT"), 0);
        EXPECT_EQ(abscissakind, 2);
        EXPECT_EQ(abscissaus, 0);
        EXPECT_EQ(drift[2], -0.25);
        EXPECT_EQ(textcha(4), "Drift = -.25 * 10-8 Vs/pls");
        // The table shows the file's data lines.
        for (int i = 0; i <= 3; ++i)
            EXPECT_EQ(" " + datatext(i, false, true, false), ls[10 + static_cast<size_t>(i)]) << i;
        // The graph of the cumulated values of B plots the file's numbers
        // (the abscissa decreases: the plot runs backwards).
        curvesel = 4;
        inputcurve();
        ASSERT_EQ(plotcount, 3);
        EXPECT_EQ(plotdrift, -0.25);
        for (int i = 0; i <= 3; ++i) {
            const int point = i == 0 ? 3 : 3 - i;
            EXPECT_DOUBLE_EQ(ploty[static_cast<size_t>(i)],
                             std::stod(ls[10 + static_cast<size_t>(point)].substr(35, 12)))
                << i;
        }
        // The save writes them back.
        ASSERT_EQ(save("P.DAT", true), 0);
        const auto saved = splitcrlf(readfile(dir / "P.DAT"));
        for (size_t i = 10; i <= 13; ++i)
            EXPECT_EQ(saved[i], ls[i]);
        EXPECT_EQ(saved[3], ls[3]);
        EXPECT_EQ(saved[8].substr(14, 3), "pls");
    }
}

TEST_F(DataFile, HugeFifoAndFolderNamesAreRefusedQuickly)
{
    // 100 MB: a good file with a long tail, and one first line without end.
    const std::string good = readfile(fixtures / "BOTH.DAT");
    const std::string head = good.substr(0, good.find("END"));
    {
        writefile(dir / "TAIL.DAT", head);
        fs::resize_file(dir / "TAIL.DAT", 100u << 20);
        writefile(dir / "LONG.DAT", "QMX7300");
        fs::resize_file(dir / "LONG.DAT", 100u << 20);
    }
    dataset(8, false);
    datanotsaved = 0;
    EXPECT_EQ(load("TAIL.DAT"), -3);  // the tail is NUL bytes, no data lines
    EXPECT_EQ(pointcount, 8);
    EXPECT_EQ(load("LONG.DAT"), -3);
    EXPECT_EQ(pointcount, 8);

    ASSERT_EQ(mkfifo((dir / "PIPE.DAT").c_str(), 0600), 0);
    fs::create_directory(dir / "FOLDER.DAT");
    plat::keywhen("PIPE.DAT not defined for QMX", {keyenter});
    datafilename = "PIPE.DAT";
    EXPECT_EQ(loaddata(), -3);
    plat::keywhen("FOLDER.DAT not defined for QMX", {keyenter});
    datafilename = "FOLDER.DAT";
    EXPECT_EQ(loaddata(), -3);
    // A folder is not replaced by a save either.
    datafilename = "FOLDER.DAT";
    plat::keywhen("already exists", {'y'});
    plat::keywhen("Can not open file " + datadir + "FOLDER.DAT", {keyenter});
    EXPECT_EQ(savedata(), -3);
    EXPECT_TRUE(fs::is_directory(dir / "FOLDER.DAT"));
}

TEST_F(DataFile, SaveNeverWritesThroughALink)
{
    dataset(5, false);
    writefile(dir / "victim", "precious");
    fs::create_symlink(dir / "victim", dir / "QMX.DAT");
    ASSERT_EQ(save("QMX.DAT", true), 0);
    EXPECT_EQ(readfile(dir / "victim"), "precious");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "QMX.DAT")));
    EXPECT_EQ(splitcrlf(readfile(dir / "QMX.DAT")).back(), "END");
}

// ---- saves that fail ----

// Runs body in a child process; its exit status, or -1 when it did not exit.
template <class Body> int inchild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // The screen the child was waiting on, for the failure report.
            for (int r = 1; r <= 25; ++r)
                std::fprintf(stderr, "%s\n", plat::vidtext(r).c_str());
            code = 98;
        }
        std::_Exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In the child: a failed save of 5201 points over OLD.DAT; 0 when it was
// reported with `message`, returned -3, kept datanotsaved and left nothing.
int failedsave(const fs::path& folder, const std::string& message)
{
    plat::keydiscard();
    datadir = folder.string() + "/";
    datafilename = "OLD.DAT";
    if (fs::exists(folder / "OLD.DAT"))
        plat::keywhen("already exists", {'y'});
    plat::keywhen(message, {keyenter});
    const int r = savedata();
    if (r != -3)
        return 10 + (r + 3);
    if (datanotsaved != 1)
        return 20;
    if (!plat::keyscriptdone())
        return 21;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "OLD.DAT")
            return 22;  // a temporary file was left behind
    return 0;
}

TEST_F(DataFile, FileSizeLimitKeepsTheOldFile)
{
    dataset(5200, false);
    writefile(dir / "OLD.DAT", "the previous file\r\n");
    const int code = inchild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit lim{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &lim);
        return failedsave(dir, "Can not write file " + dir.string() + "/OLD.DAT : file too large");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readfile(dir / "OLD.DAT"), "the previous file\r\n");
}

// A number too wide for its column as a whole number is written in the
// exponent form that fits the column, so the columns the loader reads stay
// where they are; it loads back to the digits written, and saved again it
// gives the same bytes. The widest whole numbers that fit stay as they are.
TEST_F(DataFile, ValuesTooWideForTheirColumnsAreSavedInAFittingForm)
{
    const struct {
        const char* what;
        std::vector<double>* x;
        std::vector<std::array<double, 3>>* chan;
        int col;
        double value;
        size_t from, to;  // columns of the field (1-based)
        const char* written;
        double loaded;
    } rows[] = {
        {"abscissa of 11 digits", &abscissa, nullptr, 0, 12345678901.0, 9, 18, "1.2346E+10", 1.2346e10},
        {"negative abscissa", &abscissa, nullptr, 0, -12345678901.0, 9, 18, "-1.235E+10", -1.235e10},
        {"cumulated A of 13 digits", nullptr, &chana, 2, 1234567890123.0, 37, 48, "1.234568E+12",
         1.234568e12},
        {"individual B of 13 characters", nullptr, &chanb, 1, -123456789012.0, 52, 63, "-1.23457E+11",
         -1.23457e11},
        {"individual A beyond 1E+99", nullptr, &chana, 1, 4.5e123, 22, 33, "4.50000E+123", 4.5e123},
        {"the largest double", nullptr, &chanb, 2, -DBL_MAX, 67, 78, "-1.7976E+308", -1.7976e308},
        {"infinite", nullptr, &chana, 1, INFINITY, 22, 33, "1.79769E+308", 1.79769e308},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        dataset(5, false);
        const int point = 3;
        if (r.x)
            (*r.x)[point] = r.value;
        else
            (*r.chan)[point][static_cast<size_t>(r.col)] = r.value;
        writefile(dir / "OLD.DAT", "the previous file\r\n");
        ASSERT_EQ(save("OLD.DAT", true), 0);
        EXPECT_EQ(datanotsaved, 0);
        const std::string saved = readfile(dir / "OLD.DAT");
        const auto lines = splitcrlf(saved);
        for (int i = 10; i <= 15; ++i)
            ASSERT_EQ(lines[i].size(), 79u) << lines[i];
        const std::string& line = lines[10 + point];
        EXPECT_EQ(line.substr(r.from - 1, r.to - r.from + 1),
                  std::string(r.to - r.from + 1 - std::strlen(r.written), ' ') + r.written)
            << line;
        EXPECT_EQ(line[r.from - 2], ' ');
        ASSERT_EQ(load("OLD.DAT"), 0);
        const double back = r.x ? abscissa[point] : (*r.chan)[point][static_cast<size_t>(r.col)];
        EXPECT_DOUBLE_EQ(back, r.loaded);
        ASSERT_EQ(save("OLD.DAT", true), 0);
        EXPECT_EQ(readfile(dir / "OLD.DAT"), saved);
    }
    // The widest that fit are saved as they are and come back.
    dataset(5, true);
    abscissa[5] = 9999999999.0;
    chana[3][2] = 999999999999.0;
    chanb[3][1] = -99999999999.0;
    plat::keywhen("File WIDE.DAT saved", {keyenter});
    ASSERT_EQ(save("WIDE.DAT"), 0);
    const auto lines = splitcrlf(readfile(dir / "WIDE.DAT"));
    EXPECT_EQ(lines[15].substr(8, 10), "9999999999");
    EXPECT_EQ(lines[13].substr(36, 12), "999999999999");
    EXPECT_EQ(lines[13].substr(51, 12), "-99999999999");
    plat::keywhen("File WIDE.DAT loaded", {keyenter});
    ASSERT_EQ(load("WIDE.DAT"), 0);
    EXPECT_EQ(abscissa[5], 9999999999.0);
    EXPECT_EQ(chana[3][2], 999999999999.0);
    EXPECT_EQ(chanb[3][1], -99999999999.0);
}

TEST_F(DataFile, FullDiskKeepsTheOldFile)
{
    const fs::path small = dir / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=128k") != 0) {
        if (std::getenv("CI"))
            FAIL() << "cannot mount a small tmpfs: " << std::strerror(errno);
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); CI runs it as root";
    }
    dataset(5200, false);
    writefile(small / "OLD.DAT", "the previous file\r\n");
    const int code = inchild(
        [&] { return failedsave(small, "Can not write file " + small.string() + "/OLD.DAT : disk full"); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readfile(small / "OLD.DAT"), "the previous file\r\n");
    umount(small.c_str());
}

TEST_F(DataFile, ReadOnlyFolderAsAnOrdinaryUser)
{
    dataset(50, false);
    const fs::path ro = dir / "ro";
    fs::create_directory(ro);
    writefile(ro / "OLD.DAT", "the previous file\r\n");
    ::chmod((ro / "OLD.DAT").c_str(), 0666);
    ::chmod(dir.c_str(), 0755);
    ::chmod(ro.c_str(), 0555);
    const int code = inchild([&] {
        // Root writes everywhere: the check runs as nobody.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 30;
        if (access(ro.c_str(), W_OK) == 0)
            return 31;
        return failedsave(ro, "Can not open file " + ro.string() + "/OLD.DAT");
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readfile(ro / "OLD.DAT"), "the previous file\r\n");
}

// A user who may not link any open file by its descriptor (the kernel's
// shortcut for root) still gets the new file in place, through /proc, and
// nothing else beside it.
TEST_F(DataFile, AnOrdinaryUsersSaveLeavesOnlyItsFile)
{
    dataset(50, false);
    const fs::path open = dir / "open";
    fs::create_directory(open);
    writefile(open / "QMX.DAT", "the previous file\r\n");
    ::chmod((open / "QMX.DAT").c_str(), 0666);
    ::chmod(dir.c_str(), 0755);
    ::chmod(open.c_str(), 0777);
    const int code = inchild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 30;
        datadir = open.string() + "/";
        if (save("QMX.DAT", true) != 0)
            return 31;
        for (const auto& e : fs::directory_iterator(open))
            if (e.path().filename() != "QMX.DAT")
                return 32;
        return splitcrlf(readfile(open / "QMX.DAT")).size() == 10u + 51 + 1 ? 0 : 33;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(fs::status(open / "QMX.DAT").permissions() & fs::perms::all, fs::perms(0666));
}

// Saves QMX.DAT in folder once whole, then again without end in a child
// that is killed with SIGKILL at the first bytes written to a new file
// beside it. The first save's file, or empty when the kill did not come.
std::string killmidsave(const fs::path& folder)
{
    datadir = folder.string() + "/";
    int ready[2];
    if (pipe(ready) != 0)
        return "";
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        plat::keydiscard();
        datafilename = "QMX.DAT";
        plat::keyscript({keyenter});
        if (savedata() != 0)
            std::_Exit(1);
        if (write(ready[1], "s", 1) != 1)
            std::_Exit(2);
        for (;;) {
            plat::keydiscard();
            plat::keyscript({'y', keyenter});
            savedata();
        }
    }
    close(ready[1]);
    char c = 0;
    const bool saved = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    std::string whole;
    if (saved && inotify_add_watch(watch, folder.c_str(), IN_MODIFY) >= 0) {
        whole = readfile(folder / "QMX.DAT");
        char buf[4096];
        bool killed = false;
        pollfd p{watch, POLLIN, 0};
        while (!killed && poll(&p, 1, 10000) > 0) {
            const ssize_t n = read(watch, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && std::string(e->name) != "QMX.DAT") {
                    kill(pid, SIGKILL);
                    killed = true;
                    break;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (!killed)
            whole.clear();
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(watch);
    return whole;
}

// Names in folder other than QMX.DAT.
std::vector<std::string> leftover(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "QMX.DAT")
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(DataFile, KillDuringASaveLeavesTheOldFileWholeAndNothingElse)
{
    dataset(5200, false);
    const std::string whole = killmidsave(dir);
    ASSERT_FALSE(whole.empty()) << "the save was not killed while it wrote";
    ASSERT_EQ(splitcrlf(whole).size(), 10u + 5201 + 1);
    EXPECT_EQ(readfile(dir / "QMX.DAT"), whole);
    EXPECT_EQ(leftover(dir), std::vector<std::string>());
}

// Where the file system cannot make unnamed files (a FUSE file system:
// bindfs) the new file has a hidden name while it is written. A save killed
// then leaves it behind; the next save removes it once it is older than the
// running program, and spares younger ones (another instance's save) and
// those of other names.
TEST_F(DataFile, WithoutUnnamedFilesTheNextSaveRemovesWhatAKilledSaveLeft)
{
    const fs::path src = dir / "src", mnt = dir / "mnt";
    fs::create_directory(src);
    fs::create_directory(mnt);
    if (std::system(("bindfs '" + src.string() + "' '" + mnt.string() + "' 2>/dev/null").c_str()) != 0) {
        if (std::getenv("CI"))
            FAIL() << "cannot mount bindfs (scripts/setup.sh installs it)";
        GTEST_SKIP() << "bindfs cannot mount here (not installed, or no /dev/fuse)";
    }
    struct unmount {
        fs::path at;
        ~unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmounted{mnt};
    const int probe = open(mnt.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_LT(probe, 0) << "bindfs made an unnamed file: this test needs a file system that cannot";
    ASSERT_EQ(errno, EOPNOTSUPP);

    dataset(5200, false);
    const std::string whole = killmidsave(mnt);
    ASSERT_FALSE(whole.empty()) << "the save was not killed while it wrote";
    EXPECT_EQ(readfile(mnt / "QMX.DAT"), whole);
    const auto left = leftover(mnt);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].substr(0, 9), ".QMX.DAT.");

    // What the killed save left, and others, written an hour before now.
    const auto written = [&](const std::string& name, bool old) {
        if (!fs::exists(mnt / name))
            writefile(mnt / name, "a save's start");
        timespec t[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};
        if (old) {
            clock_gettime(CLOCK_REALTIME, &t[0]);
            t[0].tv_sec -= 3600;
            t[1] = t[0];
        }
        ASSERT_EQ(utimensat(AT_FDCWD, (mnt / name).c_str(), t, 0), 0);
    };
    written(left[0], true);
    written(".QMX.DAT.42.tmp", false);
    written(".OTHER.DAT.43.tmp", true);
    written(".QMX.DAT.4x.tmp", true);
    written("QMX.DAT.44.tmp", true);
    dataset(5, false);
    ASSERT_EQ(save("QMX.DAT", true), 0);
    EXPECT_EQ(leftover(mnt), (std::vector<std::string>{".OTHER.DAT.43.tmp", ".QMX.DAT.42.tmp",
                                                       ".QMX.DAT.4x.tmp", "QMX.DAT.44.tmp"}));
    EXPECT_EQ(splitcrlf(readfile(mnt / "QMX.DAT")).size(), 10u + 6 + 1);
}

}  // namespace
