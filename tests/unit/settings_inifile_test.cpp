// The settings file against real files in a temporary folder: the exact bytes
// of the defaults, the round trip of changed settings and of the Linux lines,
// the lenient reading of odd lines, and writes that fail part way.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "settings/inifile.h"
#include "tests/support/scratch.h"

namespace {

// The defaults, byte for byte: numbers with their leading and trailing blank,
// CR LF after every line, then the Linux lines after the seven TRI lines.
const std::string defaultfile = "SCREEN_COLOR  1  : 1 = COLOR, 0 = B/W\r\n"
                                "COMMODE  1 \r\n"
                                "RS232  1  9600  8  1  0  0  0 \r\n"
                                "IEEE QMX  1  7  701 \r\n"
                                "OUTFILE QMX.DAT . *.DAT\r\n"
                                "CHANNEL  2  3  0  0 \r\n"
                                "TRSMODE  1  0  0 \r\n"
                                "CROSSGRID NO YES\r\n"
                                "REPETITIVE  1 \r\n"
                                "INCREMENT   0 \r\n"
                                "PERIODE  0 \r\n"
                                "TIMEMODE SSY\r\n"
                                "BREAK YES\r\n"
                                "TRI  1  0  25  10  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "TRI  0  0  0  0  0  0 \r\n"
                                "COMPORT1 /dev/ttyS0\r\n"
                                "COMPORT2 /dev/ttyS1\r\n"
                                "COMPORT3 /dev/ttyS2\r\n"
                                "COMPORT4 /dev/ttyS3\r\n"
                                "GPIBLIBRARY libgpib.so.0\r\n"
                                "PRINTER lp\r\n"
                                "FRONTEND AUTO\r\n"
                                "MEMORY 0\r\n"
                                "LINKTRACE \r\n";

class Inifile : public ::testing::Test {
  protected:
    scratch::folder tmp{"ini"};
    const std::string dir = tmp.string();
    std::string path;

    void SetUp() override
    {
        setdefaults();
        inifilename = path = dir + "/QMXDESK.INI";
    }

    std::string slurp(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void put(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
    // The defaults, then the file holding text read as start-up reads it.
    void readfrom(const std::string& text)
    {
        setdefaults();
        inifilename = path;
        put(text);
        ioinit(1);
    }
    bool exists(const std::string& p) { return std::filesystem::exists(std::filesystem::symlink_status(p)); }
    // The names in a folder, sorted, separated by blanks: no temporary may stay.
    std::string entries(const std::string& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string all;
        for (const auto& n : names)
            all += (all.empty() ? "" : " ") + n;
        return all;
    }
};

TEST_F(Inifile, DefaultsAreWrittenByteForByte)
{
    ioinit(0);
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(slurp(path), defaultfile);
    EXPECT_EQ(entries(dir), "QMXDESK.INI");

    // Read back, the defaults stay the defaults.
    readfrom(defaultfile);
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(initext(), defaultfile);
}

TEST_F(Inifile, ChangedSettingsSurviveTheRoundTrip)
{
    colorscreen = 0;
    linktype = 2;
    comport = 3, baudrate = 19200, databits = 7, stopbits = 2, parity = 2, xonxoff = 1, serialreadmode = 1;
    gpibname = "DEV7", gpibaddress = 12, interfacecode = 8, hpibaddress = 812;
    datafilename = "run_04.dat", datadir = "data/", filemask = "*.dat";
    channelboards = 1, chanmode = 2, gaina = 0.5f, gainb = -1.25e-9f;
    trsmode = 5, readmode = 1, encodercycles = 2048;
    showcross = "YES", showgrid = "NO";
    fastrepetitive = 40, fastincrement = 2.5f, fastperiod = 123456.7f;
    timemode = "IFT";
    breakonoverrange = "NO ";
    trigseq[0][1] = -1, trigseq[0][2] = 5000;
    trigseq[1][1] = 100, trigseq[1][2] = -250;
    trigseq[20][1] = 7, trigseq[20][2] = 2000000000;
    comportpath[1] = "/dev/serial/by-id/usb-TRI_SCREEN_RS232-if00";
    comportpath[4] = "/tmp/qmx tty";
    gpiblibname = "/opt/gpib/lib/libgpib.so.0";
    printercmd = "lp -d lab TRI";
    frontendname = "WINDOW";
    memorybudget = 123456789;
    linktrace = "/var/log/qmx/link trace.log";

    const std::string written = initext();
    ioinit(0);
    ASSERT_EQ(linkerror, 0);
    const std::string file = slurp(path);
    ASSERT_EQ(file, written);
    // The negative sign of displacement takes the place of the leading blank;
    // "NO " keeps its blank.
    EXPECT_NE(file.find("\r\nTRI -1  5000  100 -250  0  0 \r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nBREAK NO \r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nCHANNEL  1  2  .5 -1.25E-09 \r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("TRI  0  0  0  0  7  2000000000 \r\nCOMPORT1 "), std::string::npos);

    setdefaults();
    inifilename = path;
    ioinit(1);
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(initext(), written);
    EXPECT_EQ(breakonoverrange, "NO ");
    EXPECT_EQ(trigseq[0][1], -1);
    EXPECT_EQ(gainb, -1.25e-9f);
    EXPECT_EQ(fastperiod, 123456.7f);
    EXPECT_EQ(comportpath[1], "/dev/serial/by-id/usb-TRI_SCREEN_RS232-if00");
    EXPECT_EQ(comportpath[4], "/tmp/qmx tty");
    EXPECT_EQ(printercmd, "lp -d lab TRI");
    EXPECT_EQ(memorybudget, 123456789.0);
    EXPECT_EQ(linktrace, "/var/log/qmx/link trace.log");
    EXPECT_EQ(trigseq[21][1], 0);
}

// Lines as stored files hold them, each read alone onto the defaults.
TEST_F(Inifile, OddLinesAreReadAsStoredFilesExpect)
{
    struct oddline {
        const char* text;
        std::function<void()> check;
    };
    const oddline cases[] = {
        // the link type is the number from the eighth character on
        {"COMMODE  2 \r\n", [] { EXPECT_EQ(linktype, 2); }},
        {"COMMODE2\r\n", [] { EXPECT_EQ(linktype, 2); }},
        {"COMMODES 3\r\n", [] { EXPECT_EQ(linktype, 0); }},
        {"COMMODE  12 \r\n", [] { EXPECT_EQ(linktype, 12); }},
        // SCREEN anywhere makes the line the colour line, even in a file name
        {"OUTFILE SCREEN.DAT . *.DAT\r\n",
         [] {
             EXPECT_EQ(colorscreen, 0);
             EXPECT_EQ(datafilename, "QMX.DAT");
         }},
        // OUTFILE comes before TRI in the search
        {"OUTFILE TRIAL.DAT data/ *.TRI\r\n",
         [] {
             EXPECT_EQ(datafilename, "TRIAL.DAT");
             EXPECT_EQ(datadir, "data/");
             EXPECT_EQ(filemask, "*.TRI");
             EXPECT_EQ(trigseq[0][1], 1);
         }},
        // a folder with blanks in it, as the program writes it
        {"OUTFILE RUN1.DAT /tmp/my data/ *.DAT\r\n",
         [] {
             EXPECT_EQ(datafilename, "RUN1.DAT");
             EXPECT_EQ(datadir, "/tmp/my data/");
             EXPECT_EQ(filemask, "*.DAT");
         }},
        {"OUTFILE RUN1.DAT data/  *.DAT \r\n",
         [] {
             EXPECT_EQ(datadir, "data/");
             EXPECT_EQ(filemask, "*.DAT ");
         }},
        // the fast-mode numbers need their trailing blank
        {"REPETITIVE  5\r\n", [] { EXPECT_EQ(fastrepetitive, 0.0f); }},
        {"REPETITIVE 5 \r\n", [] { EXPECT_EQ(fastrepetitive, 5.0f); }},
        {"INCREMENT  2.5E+01 \r\n", [] { EXPECT_EQ(fastincrement, 25.0f); }},
        // whole numbers round half to even; both exponent letters are read
        {"CHANNEL  2.5  3.5  1.5E-03 -2.5D+02\r\n",
         [] {
             EXPECT_EQ(channelboards, 2);
             EXPECT_EQ(chanmode, 4);
             EXPECT_EQ(gaina, 1.5e-3f);
             EXPECT_EQ(gainb, -250.0f);
         }},
        // a whole number outside 16 (or 32) bits leaves just that setting
        {"RS232  2  40000  7  2  1  1  1 \r\n",
         [] {
             EXPECT_EQ(comport, 2);
             EXPECT_EQ(baudrate, 9600);
             EXPECT_EQ(databits, 7);
             EXPECT_EQ(serialreadmode, 1);
             EXPECT_EQ(linkerror, 1);
         }},
        {"COMMODE  99999 \r\n", [] { EXPECT_EQ(linktype, 1); }},
        {"TRSMODE  99 -1 -5 \r\n",
         [] {
             EXPECT_EQ(trsmode, 99);
             EXPECT_EQ(readmode, -1);
             EXPECT_EQ(encodercycles, -5.0f);
         }},
        {"TRI  1  3000000000  5  6  0  0 \r\n",
         [] {
             EXPECT_EQ(trigseq[0][2], 0);
             EXPECT_EQ(trigseq[1][1], 5);
             EXPECT_EQ(trigseq[1][2], 6);
         }},
        {"CHANNEL  2  3  1E+39  0 \r\n", [] { EXPECT_EQ(gaina, 0.0f); }},
        // a text field without its blank is no field
        {"IEEE DEV7\r\n", [] { EXPECT_EQ(gpibname, "QMX"); }},
        {"CROSSGRID YES\r\n",
         [] {
             EXPECT_EQ(showcross, "NO");
             EXPECT_EQ(showgrid, "YES");
         }},
        {"CROSSGRID YES NO\r\n",
         [] {
             EXPECT_EQ(showcross, "YES");
             EXPECT_EQ(showgrid, "NO");
         }},
        // the rest keeps its trailing blanks; the leading ones go
        {"BREAK    NO \r\n", [] { EXPECT_EQ(breakonoverrange, "NO "); }},
        {"TIMEMODE IFT  \r\n", [] { EXPECT_EQ(timemode, "IFT  "); }},
        // texts are bytes: code page 437 stays as it is
        {"OUTFILE \x84\x94\x81.DAT \xe1/ *.DAT\r\n",
         [] {
             EXPECT_EQ(datafilename, "\x84\x94\x81.DAT");
             EXPECT_EQ(datadir, "\xe1/");
         }},
        // lower case is no key; a lone LF ends a line as well
        {"commode  2 \r\n", [] { EXPECT_EQ(linktype, 1); }},
        {"COMMODE  3 \nBREAK NO \n",
         [] {
             EXPECT_EQ(linktype, 3);
             EXPECT_EQ(breakonoverrange, "NO ");
         }},
    };
    for (const oddline& c : cases) {
        SCOPED_TRACE(c.text);
        readfrom(c.text);
        c.check();
    }
}

// A file holding some lines changes those settings and nothing else.
TEST_F(Inifile, PartialFileChangesOnlyItsLines)
{
    readfrom("RS232  2  4800  7  2  1  1  1 \r\nBREAK NO \r\n");
    EXPECT_EQ(linkerror, 0);
    std::string want = defaultfile;
    auto swap = [&](const std::string& from, const std::string& to) {
        size_t at = want.find(from);
        ASSERT_NE(at, std::string::npos);
        want.replace(at, from.size(), to);
    };
    swap("RS232  1  9600  8  1  0  0  0 ", "RS232  2  4800  7  2  1  1  1 ");
    swap("BREAK YES", "BREAK NO ");
    EXPECT_EQ(initext(), want);
}

TEST_F(Inifile, OnlySevenTriLinesFillTheTable)
{
    std::string text;
    for (int line = 1; line <= 8; ++line) {
        std::string v = " " + std::to_string(line) + " ";
        text += "TRI " + v + v + v + v + v + v + "\r\n";
    }
    readfrom(text);
    for (int row = 0; row <= 20; ++row) {
        EXPECT_EQ(trigseq[row][1], row / 3 + 1) << row;
        EXPECT_EQ(trigseq[row][2], row / 3 + 1) << row;
    }
    EXPECT_EQ(trigseq[21][1], 0);
    EXPECT_EQ(trigseq[21][2], 0);
}

// The Linux lines are theirs only at the start of a line, and a device path
// holding an original key never counts as that key's line.
TEST_F(Inifile, LinuxLinesComeBeforeTheOriginalKeys)
{
    readfrom("COMPORT2 /dev/TRI0\r\n"
             "COMPORT3 /dev/SCREEN\r\n"
             "TRI -1  7  3  4  0  0 \r\n"
             "GPIBLIBRARY libRS232.so\r\n"
             "FRONTEND TERMINAL\r\n"
             "MEMORY 65536\r\n"
             "COMPORT4\r\n"
             "PRINTER \r\n"
             "MEMORY -5\r\n"
             "LINKTRACE logs/TRI SCREEN.log\r\n"
             " COMPORT1 /dev/elsewhere\r\n");
    EXPECT_EQ(comportpath[2], "/dev/TRI0");
    EXPECT_EQ(comportpath[3], "/dev/SCREEN");
    EXPECT_EQ(colorscreen, 1);
    EXPECT_EQ(trigseq[0][1], -1);  // the first TRI line is still row 0
    EXPECT_EQ(trigseq[0][2], 7);
    EXPECT_EQ(trigseq[1][1], 3);
    EXPECT_EQ(gpiblibname, "libRS232.so");
    EXPECT_EQ(comport, 1);
    EXPECT_EQ(frontendname, "TERMINAL");
    EXPECT_EQ(memorybudget, 65536.0);
    // no value: nothing changes
    EXPECT_EQ(comportpath[4], "/dev/ttyS3");
    EXPECT_EQ(printercmd, "lp");
    EXPECT_EQ(comportpath[1], "/dev/ttyS0");
    EXPECT_EQ(linktrace, "logs/TRI SCREEN.log");
    EXPECT_EQ(linkerror, 1);  // from the lines without a value

    // No file name, with or without its blank, is the trace switched off.
    for (const char* off : {"LINKTRACE \r\n", "LINKTRACE\r\n"}) {
        SCOPED_TRACE(off);
        readfrom(std::string("LINKTRACE x.log\r\n") + off);
        EXPECT_EQ(linktrace, "");
        EXPECT_EQ(linkerror, 0);
    }
}

// Something that is not a readable file leaves the defaults, without
// blocking, and tells the program through linkerror.
TEST_F(Inifile, NoFileLeavesTheDefaults)
{
    ioinit(1);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(initext(), defaultfile);

    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    ioinit(1);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(initext(), defaultfile);

    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    ioinit(1);
    EXPECT_EQ(linkerror, 1);
    EXPECT_EQ(initext(), defaultfile);

    ioinit(7);  // neither direction
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

// A write that cannot finish leaves the previous file as it was.
TEST_F(Inifile, FailedWriteKeepsThePreviousFile)
{
    linktype = 2;
    ioinit(0);
    ASSERT_EQ(linkerror, 0);
    const std::string previous = slurp(path);
    linktype = 3;
    gpibname = std::string(2000, 'X') + "Y";

    // The disk fills up part way: a file size limit in a child process.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = {100, 100};
        setrlimit(RLIMIT_FSIZE, &lim);
        ioinit(0);
        _exit(linkerror == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write was not reported";
    EXPECT_EQ(slurp(path), previous);
    EXPECT_EQ(entries(dir), "QMXDESK.INI");

    // Without the limit the same settings are written.
    ioinit(0);
    EXPECT_EQ(linkerror, 0);
    EXPECT_EQ(slurp(path), initext());
}

// Runs body in a child process as an unprivileged user (nobody, when the test
// runs as root, which would pass every permission check) and returns the
// child's linkerror, or -1 when the child could not run.
int asuser(const std::function<void()>& body)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(100);
        body();
        _exit(linkerror);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
        return -1;
    return WEXITSTATUS(status);
}

// Files as the user arranged them: each case is laid out by root, handed to
// nobody, and then written at exit by nobody.
class Inifileuser : public Inifile {
  protected:
    const std::string previous = "COMMODE  2 \r\n";

    void SetUp() override
    {
        Inifile::SetUp();
        linktype = 3;  // what exit would write: differs from previous
        give(dir);
    }
    // Hands a path to the unprivileged user, with a mode when one is given.
    void give(const std::string& p, int mode = -1)
    {
        ASSERT_EQ(lchown(p.c_str(), 65534, 65534), 0) << p;
        if (mode >= 0) {
            ASSERT_EQ(chmod(p.c_str(), static_cast<mode_t>(mode)), 0) << p;
        }
    }
    void putat(const std::string& p, const std::string& text, int mode)
    {
        std::ofstream(p, std::ios::binary) << text;
        give(p, mode);
    }
    mode_t modeof(const std::string& p)
    {
        struct stat st {};
        stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
};

// A file the user may not write stays as it is, and exit says so through
// linkerror; so does one in a folder the user may not write.
TEST_F(Inifileuser, ProtectedFileIsLeftAlone)
{
    putat(path, previous, 0444);
    EXPECT_EQ(asuser([] { ioinit(0); }), 1);
    EXPECT_EQ(slurp(path), previous);
    EXPECT_EQ(modeof(path), 0444u);
    EXPECT_EQ(entries(dir), "QMXDESK.INI");

    // The file is the user's but the folder is not.
    const std::string locked = dir + "/locked";
    ASSERT_TRUE(std::filesystem::create_directory(locked));
    chmod(locked.c_str(), 0755);
    putat(locked + "/QMXDESK.INI", previous, 0644);
    EXPECT_EQ(asuser([&] {
                  inifilename = locked + "/QMXDESK.INI";
                  ioinit(0);
              }),
              1);
    EXPECT_EQ(slurp(locked + "/QMXDESK.INI"), previous);
    EXPECT_EQ(entries(locked), "QMXDESK.INI");
}

// A writable file is replaced with its mode kept: a private file stays private.
TEST_F(Inifileuser, ReplacedFileKeepsItsMode)
{
    putat(path, previous, 0600);
    EXPECT_EQ(asuser([] { ioinit(0); }), 0);
    EXPECT_EQ(slurp(path), initext());
    EXPECT_EQ(modeof(path), 0600u);
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(entries(dir), "QMXDESK.INI");
}

// A QMXDESK.INI that is a link stays a link; the file it points to is the one
// replaced, with its mode, and protected or missing targets are left alone.
TEST_F(Inifileuser, LinkedFileStaysALink)
{
    const std::string keep = dir + "/keep";
    ASSERT_TRUE(std::filesystem::create_directory(keep));
    give(keep, 0755);
    putat(keep + "/settings.ini", previous, 0640);
    ASSERT_EQ(symlink("keep/settings.ini", path.c_str()), 0);
    give(path);

    EXPECT_EQ(asuser([] { ioinit(0); }), 0);
    ASSERT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(std::filesystem::read_symlink(path), "keep/settings.ini");
    EXPECT_EQ(slurp(keep + "/settings.ini"), initext());
    EXPECT_EQ(modeof(keep + "/settings.ini"), 0640u);
    EXPECT_EQ(entries(keep), "settings.ini");

    // The target is read-only.
    putat(keep + "/settings.ini", previous, 0444);
    EXPECT_EQ(asuser([] { ioinit(0); }), 1);
    EXPECT_EQ(slurp(keep + "/settings.ini"), previous);
    EXPECT_TRUE(std::filesystem::is_symlink(path));

    // The target is gone: nothing is made in its place.
    std::filesystem::remove(keep + "/settings.ini");
    EXPECT_EQ(asuser([] { ioinit(0); }), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_EQ(entries(keep), "");
}

// Links planted at the names a temporary would take are never written through.
TEST_F(Inifileuser, PlantedLinksAreNotFollowed)
{
    const std::string victim = dir + "/victim";
    putat(victim, "mine\n", 0644);
    putat(path, previous, 0644);
    for (const char* name : {"/QMXDESK.INI.tmp", "/.QMXDESK.INI.tmp", "/QMXDESK.INI~", "/QMXDESK.TMP"}) {
        ASSERT_EQ(symlink(victim.c_str(), (dir + name).c_str()), 0);
        give(dir + name);
    }
    EXPECT_EQ(asuser([] { ioinit(0); }), 0);
    EXPECT_EQ(slurp(victim), "mine\n");
    EXPECT_EQ(slurp(path), initext());
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(entries(dir), ".QMXDESK.INI.tmp QMXDESK.INI QMXDESK.INI.tmp QMXDESK.INI~ QMXDESK.TMP victim");
}

// A settings file that is there but could not be read at start-up is never
// replaced by the defaults at exit.
TEST_F(Inifileuser, UnreadableFileIsNeverOverwritten)
{
    struct unreadable {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const unreadable cases[] = {
        {"mode 000", [&](const std::string& p) { putat(p, previous, 0); }},
        {"a folder",
         [&](const std::string& p) {
             std::filesystem::create_directory(p);
             give(p, 0755);
         }},
        {"a FIFO",
         [&](const std::string& p) {
             mkfifo(p.c_str(), 0644);
             give(p);
         }},
        {"too large", [&](const std::string& p) { putat(p, previous + std::string(2 << 20, '\n'), 0644); }},
    };
    for (const unreadable& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path);
        c.make(path);
        struct stat before {};
        lstat(path.c_str(), &before);
        EXPECT_EQ(asuser([&] {
                      setdefaults();
                      inifilename = path;
                      ioinit(1);
                      if (linkerror != 1 || iniunreadable != 1)
                          _exit(50);
                      linktype = 3;
                      ioinit(0);
                  }),
                  1);
        struct stat after {};
        lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(entries(dir), "QMXDESK.INI");
    }

    // A missing file is no reason to keep anything: exit creates it.
    std::filesystem::remove_all(path);
    EXPECT_EQ(asuser([&] {
                  setdefaults();
                  inifilename = path;
                  ioinit(1);
                  if (linkerror != 1 || iniunreadable != 0)
                      _exit(50);
                  ioinit(0);
              }),
              0);
    EXPECT_EQ(slurp(path), defaultfile);
}

}  // namespace
