// Decoding the temporary file into the data set (channel letters, "!"
// markers, cumulated values, surplus lines, the end-of-data character, the
// line layouts of the serial and IEEE-488 read-backs) and the creation of the
// temporary file itself, in a temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "acquisition/abscissa.h"
#include "acquisition/decode.h"
#include "acquisition/tempfile.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "ui/numtext.h"

namespace fs = std::filesystem;

namespace {

class AcqDecode : public ::testing::Test {
  protected:
    scratch::folder tmp{"acqdecode", scratch::inside};
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
    }
    static void writetmp(const std::string& bytes)
    {
        std::ofstream f("QMXDESK.TMP", std::ios::binary);
        f << bytes;
    }
    static std::string readfile(const fs::path& p)
    {
        std::ifstream f(p, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Mode 1 with room for `rows` points and both channels.
    static void prepared(int rows)
    {
        trsmode = 1;
        chanmode = 3;
        lastindex = static_cast<float>(rows - 1);
    }
};

TEST_F(AcqDecode, ChannelsMarkersAndCumulatedValues)
{
    prepared(10);
    writetmp("123.5 A\r\n10 B\r\n-3 A\r\n4 A!\r\n7 A\r\n");
    decodedata();
    EXPECT_EQ(pointcount, 4);
    EXPECT_EQ(chana[1][1], 123.5);
    EXPECT_EQ(chana[2][1], -3);
    EXPECT_EQ(chana[3][1], 4);
    EXPECT_EQ(chana[1][2], 123.5);
    EXPECT_EQ(chana[2][2], 120.5);
    EXPECT_EQ(chana[3][2], 0);  // the marked point restarts the sum
    EXPECT_EQ(chana[4][2], 7);
    EXPECT_EQ(std::string(flaga.begin() + 1, flaga.begin() + 5), "  ! ");
    EXPECT_EQ(chanb[1][1], 10);
    EXPECT_EQ(chanb[1][2], 10);
    EXPECT_EQ(chana[0][2], 0);
    EXPECT_EQ(flagb[0], ' ');
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
}

TEST_F(AcqDecode, OddLines)
{
    prepared(10);
    // A letter in the first column has no value; "A" wins over "B"; a line
    // without a letter is skipped; lone CR and LF end lines too.
    writetmp("A\r\n5 A\r\n12 B A\r\nnoise\r\n\r\n  x B\r  2.5E1 B\n");
    decodedata();
    EXPECT_EQ(pointcount, 3);
    EXPECT_EQ(chana[1][1], 0);
    EXPECT_EQ(chana[2][1], 5);
    EXPECT_EQ(chana[3][1], 12);
    EXPECT_EQ(chana[3][2], 17);
    EXPECT_EQ(chanb[1][1], 0);
    EXPECT_EQ(chanb[2][1], 25);
    EXPECT_EQ(chanb[2][2], 25);
}

TEST_F(AcqDecode, EndOfDataCharacterEndsTheFile)
{
    prepared(10);
    writetmp(" 1 A\r\n 2 A\r\n\x1a 3 A\r\n 4 A\r\n");
    decodedata();
    EXPECT_EQ(pointcount, 2);
    EXPECT_EQ(chana[2][2], 3);
}

TEST_F(AcqDecode, SurplusValuesAreDropped)
{
    // Room for rows 1..3 only.
    prepared(3);
    writetmp(" 1 A\r\n 2 A\r\n 3 A\r\n 4 A\r\n 5 A\r\n 9 B\r\n");
    decodedata();
    EXPECT_EQ(pointcount, 3);
    ASSERT_EQ(chana.size(), 4u);
    EXPECT_EQ(chana[3][2], 6);
    EXPECT_EQ(chanb[1][1], 9);
    // A sequence longer than the instrument holds: 5201 rows at most.
    prepared(6000);
    std::string many;
    for (int i = 0; i < 5300; ++i)
        many += " 1 A\r\n 2 B\r\n";
    writetmp(many);
    decodedata();
    EXPECT_EQ(pointcount, 5201);
    ASSERT_EQ(chana.size(), 5202u);
    EXPECT_EQ(chana[5201][2], 5201);
    EXPECT_EQ(chanb[5201][2], 2 * 5201);
}

TEST_F(AcqDecode, OneChannelLeavesTheOtherAsFillcorxCutIt)
{
    trsmode = 1;
    chanmode = 1;
    memorybudget = 1e9;
    fillcorx();  // 25 triggers
    flagb.assign(3, '!');
    std::string lines;
    for (int i = 1; i <= 20; ++i)
        lines += " " + std::to_string(i) + " A\r\n 1 B\r\n";
    writetmp(lines);
    decodedata();
    EXPECT_EQ(pointcount, 20);
    ASSERT_EQ(chana.size(), 27u);
    EXPECT_EQ(chana[20][2], 210);
    // B is not acquired: its arrays keep their sizes, nothing beyond them is written.
    EXPECT_EQ(chanb.size(), 11u);
    EXPECT_EQ(flagb.size(), 3u);
}

TEST_F(AcqDecode, ExternalTriggersNumberThePoints)
{
    trsmode = 6;
    chanmode = 3;
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += " 1 A\r\n 2 B\r\n";
    writetmp(lines);
    decodedata();
    EXPECT_EQ(pointcount, 100);
    EXPECT_EQ(lastindex, 100);
    ASSERT_EQ(abscissa.size(), 101u);
    for (int i = 0; i <= 100; ++i)
        ASSERT_EQ(abscissa[i], i);
    EXPECT_EQ(chanb[100][2], 200);
}

TEST_F(AcqDecode, WholeTextBeforeTheChannelLetter)
{
    // Blanks ahead of the value, far more than a value is long: the value is
    // still the number before the letter.
    prepared(10);
    const std::string pad(300, ' ');
    writetmp(pad + "42.25 A\r\n" + pad + "-7 B!\r\n" + pad + pad + "1e3 A\r\n");
    decodedata();
    EXPECT_EQ(pointcount, 2);
    EXPECT_EQ(chana[1][1], 42.25);
    EXPECT_EQ(chana[2][1], 1000);
    EXPECT_EQ(chana[2][2], 1042.25);
    EXPECT_EQ(chanb[1][1], -7);
    EXPECT_EQ(flagb[1], '!');
}

TEST_F(AcqDecode, ValuesReadAsTextnumReadsThem)
{
    // Every form a value text may take gives exactly what textnum gives.
    const char* texts[] = {"52311",
                           "-812",
                           "  999999",
                           "123.5",
                           "-0.001",
                           "-.5",
                           ".25",
                           "0.1",
                           "-0",
                           "1.",
                           "000123.4500",
                           "123456789012345",
                           "1234567890123456",
                           "12345678.12345678",
                           "0.0000000000000000000001",
                           "0.00000000000000000000001",
                           "1e3",
                           "-2.5E-2",
                           "12E",
                           "+7",
                           "1.2.3",
                           "4-5",
                           "-",
                           ".",
                           "",
                           "x12",
                           "3.14159265358979",
                           "9007199254740993"};
    std::string file;
    for (const char* t : texts)
        file += std::string(t) + " A\r\n";
    prepared(40);
    writetmp(file);
    decodedata();
    ASSERT_EQ(pointcount, static_cast<float>(std::size(texts)));
    for (size_t i = 0; i < std::size(texts); ++i) {
        const double want = textnum(texts[i]);
        EXPECT_EQ(chana[i + 1][1], want) << "\"" << texts[i] << "\"";
        EXPECT_EQ(std::signbit(chana[i + 1][1]), std::signbit(want)) << "\"" << texts[i] << "\"";
    }
}

TEST_F(AcqDecode, ExternalTriggersWithinTheMemoryBudget)
{
    // Both channels take 58 bytes a point (abscissa 8, values 2 x 24, markers
    // 2 x 1): a budget of 11 points holds rows 0..10, so 10 triggers fit and
    // 11 do not.
    struct row {
        int points;
        bool fits;
    } rows[] = {{10, true}, {11, false}, {2000, false}};
    for (const auto& r : rows) {
        SetUp();
        trsmode = 6;
        chanmode = 3;
        memorybudget = 11 * 58;
        std::string lines;
        for (int i = 0; i < r.points; ++i)
            lines += " 1 A\r\n 2 B\r\n";
        writetmp(lines);
        if (!r.fits)
            plat::keywhen("Not enough memory", {13});
        decodedata();
        EXPECT_TRUE(plat::keyscriptdone()) << r.points;
        EXPECT_EQ(pointcount, r.fits ? r.points : 0) << r.points;
        EXPECT_EQ(lastindex, r.fits ? r.points : -1) << r.points;
        EXPECT_LE(chana.size(), 11u);
        EXPECT_LE(abscissa.size(), 11u);
        EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
        TearDown();
    }
    SetUp();
}

TEST_F(AcqDecode, TemporaryFileThatIsNotAPlainFile)
{
    // A FIFO in its place must not block the decoding (in a child, so that
    // a hang ends by the alarm instead of stalling the suite); a folder is
    // refused too. Either way nothing is decoded and the link step failed.
    for (const char* kind : {"fifo", "folder"}) {
        if (std::string(kind) == "fifo")
            ASSERT_EQ(mkfifo("QMXDESK.TMP", 0600), 0);
        else
            fs::create_directory("QMXDESK.TMP");
        prepared(10);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            alarm(5);
            linkerror = 0;
            pointcount = 3;
            decodedata();
            _exit(linkerror == 1 && pointcount == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << kind << " status " << status;
        fs::remove("QMXDESK.TMP");
    }
}

TEST_F(AcqDecode, FileSizeLimitIsAFailedWrite)
{
    // Beyond a file size limit (ulimit -f) the write fails instead of the
    // signal ending the program.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        linkerror = 0;
        guard([] { tmpcreate(); });
        for (int i = 0; i < 4 && linkerror == 0; ++i)
            guard([] { tmpwrite(std::string(40000, '1')); });
        guard([] { tmpclose(); });
        _exit(linkerror == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(AcqDecode, ImmediateReadBackOverIeee488)
{
    // Each line read into a 50-character buffer of blanks and stored whole.
    trsmode = 7;
    chanmode = 1;
    std::string bytes;
    for (int i = 1; i <= 4; ++i) {
        std::string line = "  " + std::to_string(i) + ".5 A\r\n";
        bytes += line + std::string(50 - line.size(), ' ');
    }
    writetmp(bytes);
    decodedata();
    // Five lines (the blanks after the last line end count as one).
    EXPECT_EQ(lastindex, 5);
    EXPECT_EQ(pointcount, 4);
    EXPECT_EQ(chana[4][1], 4.5);
    EXPECT_EQ(chana[4][2], 12);
}

TEST_F(AcqDecode, EmptyMissingOrRefusedRun)
{
    prepared(10);
    writetmp("");
    decodedata();
    EXPECT_EQ(pointcount, 0);
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));

    linkerror = 0;
    decodedata();  // no file at all
    EXPECT_EQ(pointcount, 0);
    EXPECT_EQ(linkerror, 1);

    // The memory check refused the run: the file is only removed.
    lastindex = -1;
    pointcount = 5;
    writetmp(" 1 A\r\n");
    decodedata();
    EXPECT_EQ(pointcount, 0);
    EXPECT_FALSE(fs::exists("QMXDESK.TMP"));
}

TEST_F(AcqDecode, TemporaryFileNeverFollowsWhatIsPlantedThere)
{
    std::ofstream("victim") << "keep me";
    struct row {
        const char* what;
        void (*plant)();
    } rows[] = {
        {"symbolic link", [] { fs::create_symlink("victim", "QMXDESK.TMP"); }},
        {"dangling link", [] { fs::create_symlink("nowhere/at/all", "QMXDESK.TMP"); }},
        {"hard link", [] { fs::create_hard_link("victim", "QMXDESK.TMP"); }},
        {"old file", [] { std::ofstream("QMXDESK.TMP") << "old data 1 A\r\n"; }},
    };
    for (const auto& r : rows) {
        r.plant();
        tmpcreate();
        tmpwrite(" 1 A\r\n");
        tmpclose();
        EXPECT_EQ(readfile("victim"), "keep me") << r.what;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("QMXDESK.TMP"))) << r.what;
        EXPECT_EQ(readfile("QMXDESK.TMP"), " 1 A\r\n") << r.what;
        fs::remove("QMXDESK.TMP");
    }
    EXPECT_FALSE(fs::exists("nowhere"));
}

TEST_F(AcqDecode, TemporaryFileThatCannotBeCreated)
{
    fs::create_directory("QMXDESK.TMP");
    EXPECT_THROW(tmpcreate(), qmxfault);
    EXPECT_FALSE(tmpisopen());
    tmpwrite("ignored");  // nothing open: nothing happens
    tmpclose();
}

TEST_F(AcqDecode, LargeWritesArriveWhole)
{
    tmpcreate();
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        std::string piece = std::to_string(i) + " B\r\n";
        tmpwrite(piece);
        expected += piece;
    }
    tmpclose();
    EXPECT_EQ(readfile("QMXDESK.TMP"), expected);
}

}  // namespace
