// The recovery copy on the way out through the fatal error report: the data
// set that was never saved is written to RECOVER.DAT before the program
// ends, the report says where, and the copy loads back as the same data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/datafile.h"
#include "data/recovery.h"
#include "platform/frontend.h"
#include "tests/support/scratch.h"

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

TEST(Recovery, TheFatalReportKeepsTheUnsavedDataInTheRecoveryFile)
{
    scratch::folder tmp{"recover"};
    const fs::path dir = tmp.path();
    plat::frontstart(plat::fe_headless);
    setdefaults();
    datadir = dir.string() + "/";
    fs::copy_file(fixtures / "BOTH.DAT", dir / "RUN.DAT");
    std::string why;
    ASSERT_EQ(readdatafile((dir / "RUN.DAT").string(), why), 0) << why;
    const int32_t points = static_cast<int32_t>(pointcount);
    const double last = chana[points][2];
    ASSERT_GT(points, 0);
    fs::remove(dir / "RUN.DAT");

    // A run's data, never saved; the fault comes before anything else wrote
    // the copy.
    EXPECT_EXIT(
        {
            datanotsaved = 1;
            recoveryclaim();
            fatalerror(57, recoveryfinal());
        },
        ::testing::ExitedWithCode(1), "last data not saved: they are in .*RECOVER\\.DAT");

    ASSERT_TRUE(fs::exists(dir / "RECOVER.DAT"));
    setdefaults();
    datadir = dir.string() + "/";
    ASSERT_EQ(readdatafile((dir / "RECOVER.DAT").string(), why), 0) << why;
    EXPECT_EQ(static_cast<int32_t>(pointcount), points);
    EXPECT_DOUBLE_EQ(chana[points][2], last);
    EXPECT_NE(readfile(dir / "RECOVER.DAT").find("END\r\n"), std::string::npos);
}

}  // namespace
