// The CSV export: the hand-written data files exported and read back by
// Python's csv module against the table view's lines and the files' own
// values; numbers that read back exactly; and the export from the Save/Load
// dialog, with a .CSV refused by the load. Real files in a temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "data/browser.h"
#include "data/csv.h"
#include "data/datafile.h"
#include "data/table.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/keycodes.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

const fs::path here = fs::path(__FILE__).parent_path();
const fs::path fixtures = here / "datafiles";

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

bool onscreen(const std::string& text)
{
    for (int r = 1; r <= 25; ++r)
        if (plat::vidtext(r).find(text) != std::string::npos)
            return true;
    return false;
}

std::vector<int> text(const std::string& s)
{
    return std::vector<int>(s.begin(), s.end());
}

class CsvExport : public ::testing::Test {
  protected:
    scratch::folder tmp{"csv"};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        datadir = dir.string() + "/";
    }
    void TearDown() override { plat::keydiscard(); }
    // The fixture loaded as Save/Load loads it, from a copy in the folder.
    void load(const std::string& name)
    {
        fs::copy_file(fixtures / name, dir / name, fs::copy_options::overwrite_existing);
        std::string why;
        ASSERT_EQ(readdatafile((dir / name).string(), why), 0) << why;
        datatitle = name;
    }
    // Runs the Save/Load dialog with the keys; a box (whentext) is answered
    // with whenkeys.
    static void dialog(const std::vector<int>& keys, const std::string& whentext,
                       const std::vector<int>& whenkeys)
    {
        color(7, 0);
        clearscreen();
        plat::keyscript(keys);
        plat::keywhen(whentext, whenkeys);
        try {
            transfertdata();
        } catch (const plat::starved&) {
        }
    }
};

TEST_F(CsvExport, PythonReadsTheTableValuesAndTheFilesValues)
{
    if (std::system("python3 -c '' 2>/dev/null") != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "python3 is missing";
        GTEST_SKIP() << "python3 is missing";
    }
    struct range {
        const char* name;
        int from, to;  // -1: the last point
    };
    for (const range& r : {range{"BOTH.DAT", 0, -1}, range{"BONLY.DAT", 0, -1}, range{"FAST.DAT", 0, -1},
                           range{"BOTH.DAT", 2, 3}, range{"FAST.DAT", 4, 4}}) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.from) + ".." + std::to_string(r.to));
        setdefaults();
        load(r.name);
        const int32_t last = tablelast();
        const int32_t to = r.to < 0 ? last : r.to;
        const std::string csv = csvtext(r.from, to);
        writefile(dir / "export.csv", csv);
        std::string table;
        for (int32_t i = 0; i <= last; ++i)
            table += datatext(i, tablechannelon(1), tablechannelon(2), false) + "\n";
        writefile(dir / "table.txt", table);
        const std::string cmd = "python3 " + (here / "data_csv_check.py").string() + " " +
                                (dir / "export.csv").string() + " " + (dir / "table.txt").string() + " " +
                                (dir / r.name).string() + " " + std::to_string(r.from) + " " +
                                std::to_string(to) + " > " + (dir / "check.out").string() + " 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << readfile(dir / "check.out") << csv;
    }
}

TEST_F(CsvExport, DescriptionOfTheDataSet)
{
    load("FAST.DAT");
    const std::string csv = csvtext(0, tablelast());
    for (const char* line :
         {"# title: QMX7300 :   FAST.DAT   11-30-2026   09:15:00\n", "# acquired: 2026-11-30 09:15:00\n",
          "# channel A: gain 100, drift 2.5 [10-8 Vs/s]\n", "# channel B: off\n",
          "# trigger mode: Timer with external synchronization\n", "# trigger sequence: +,0/3,100\n",
          "# fast mode: CMS,4,100,1 per.: 2[ms] Arra.\n", "# abscissa: time [us]\n",
          "# points: 0 to 4 of 0 to 4\n", "\nindex,time [us],val A [10-8 Vs],cum A [10-8 Vs],mark A\n"})
        EXPECT_NE(csv.find(line), std::string::npos) << line << csv;
    // Before any acquisition there is no date, and an external trigger mode
    // no sequence; code page 437 in a header reads as UTF-8.
    setdefaults();
    header[1] = "QMX7300 \xe6s";
    header[6] = std::string(79, ' ');
    pointcount = 1;
    const std::string plain = csvtext(0, 1);
    EXPECT_EQ(plain.find("# acquired"), std::string::npos) << plain;
    EXPECT_NE(plain.find("# title: QMX7300 \xc2\xb5s\n"), std::string::npos) << plain;
    EXPECT_NE(plain.find("# trigger sequence: none\n"), std::string::npos) << plain;
}

TEST_F(CsvExport, NumbersReadBackExactly)
{
    struct row {
        double v;
        const char* text;
    };
    for (const row& r : {row{0, "0"}, row{1234, "1234"}, row{100000, "100000"}, row{-0.25, "-0.25"},
                         row{0.1, "0.1"}, row{1.0 / 3, "0.3333333333333333"}, row{2.5e-7, "2.5e-07"},
                         row{1e20, "1e+20"}, row{123456789012345.0, "123456789012345"}})
        EXPECT_EQ(csvnumber(r.v), r.text);
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> mant(-1, 1);
    std::uniform_int_distribution<int> exp(-30, 30);
    for (int i = 0; i < 20000; ++i) {
        const double v = std::ldexp(mant(gen), exp(gen));
        const std::string t = csvnumber(v);
        ASSERT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
        ASSERT_EQ(t.find_first_of(", \""), std::string::npos) << t;
    }
    for (const auto& [in, out] :
         std::vector<std::pair<std::string, std::string>>{{"time [ms]", "time [ms]"},
                                                          {"a,b", "\"a,b\""},
                                                          {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                          {"x\ny", "\"x\ny\""}})
        EXPECT_EQ(csvfield(in), out);
}

TEST_F(CsvExport, SavedFromTheDialogAndRefusedByTheLoad)
{
    load("BOTH.DAT");
    datanotsaved = 1;
    const auto before = header;
    const std::string want = csvtext(0, tablelast());
    // ENTER in the name field saves: the export, with the completion box.
    dialog(text("RUN1.CSV\r"), "File RUN1.CSV saved", {keyenter});
    EXPECT_EQ(readfile(dir / "RUN1.CSV"), want);
    EXPECT_FALSE(fs::exists(dir / "RUN1.DAT"));
    // An export is no copy of the data: they stay unsaved, as they were.
    EXPECT_EQ(datanotsaved, 1);
    EXPECT_EQ(header, before);
    EXPECT_EQ(datatitle, "BOTH.DAT");
    plat::keydiscard();

    // The existence question as for a data file: NO keeps the old export.
    writefile(dir / "RUN1.CSV", "old");
    dialog(text("RUN1.CSV\r"), "File RUN1.CSV already exists : overwrite it ?", {keyenter});
    EXPECT_EQ(readfile(dir / "RUN1.CSV"), "old");
    plat::keydiscard();

    // The load says what the file is and what to load; nothing changes and
    // the dialog stays open.
    const std::vector<double> x = abscissa;
    dialog(text("RUN1.CSV\t\t\r"), "RUN1.CSV is an export : load RUN1.DAT instead", {keyenter});
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_TRUE(onscreen("Save/Load data"));
    EXPECT_EQ(abscissa, x);
    EXPECT_EQ(datanotsaved, 1);
    plat::keydiscard();
    // The name rule still makes RUN1 a .DAT.
    dialog(text("RUN1\r"), "File RUN1.DAT saved", {keyenter});
    EXPECT_TRUE(fs::exists(dir / "RUN1.DAT"));
    EXPECT_EQ(datanotsaved, 0);
}

}  // namespace
