// The error trap: a guarded step absorbs its fault and the next step runs;
// an unguarded fault ends the program with the fatal error report.
#include <gtest/gtest.h>

#include <unistd.h>

#include "core/errtrap.h"
#include "core/globals.h"
#include "platform/frontend.h"

namespace {

class ErrTrap : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
    }
};

TEST_F(ErrTrap, GuardedStepsGoOnAfterAFault)
{
    std::vector<int> done;
    linkerror = 0;
    EXPECT_TRUE(guard([&] { done.push_back(1); }));
    EXPECT_EQ(linkerror, 0);
    EXPECT_FALSE(guard([&] {
        fault(errdevicetimeout);
        done.push_back(2);  // abandoned with its step
    }));
    EXPECT_EQ(linkerror, 1);
    EXPECT_TRUE(guard([&] { done.push_back(3); }));
    EXPECT_EQ(done, (std::vector<int>{1, 3}));
    // Exhausted memory inside a guarded step is a fault like the others.
    linkerror = 0;
    EXPECT_FALSE(guard([] { throw std::bad_alloc(); }));
    EXPECT_EQ(linkerror, 1);
}

TEST_F(ErrTrap, FatalReportNamesTheOperation)
{
    procname = "comcha";
    EXPECT_EQ(fatalreport(57), " In module : comcha\nError :  57  at line  0 \n");
}

// Out of memory outside the main program ends with "Out of memory"; in the
// main program with the report, whatever procname holds. The report goes to
// standard output, which the death test reads as its standard error.
TEST_F(ErrTrap, OutOfMemoryFollowsTheMainProgramFlag)
{
    const struct {
        const char* procname;
        int16_t inmain;
        const char* shown;
    } cases[] = {
        {"comcha", 1, "In module : comcha"},  // a dialog returned, then the main program faulted
        {"main qmxdesk1", 0, "Out of memory"},
        {"comcha", 0, "Out of memory"},
    };
    for (const auto& c : cases) {
        procname = c.procname;
        inmainprogram = c.inmain;
        EXPECT_EXIT(
            {
                dup2(2, 1);
                fatalerror(erroutofmemory);
            },
            ::testing::ExitedWithCode(1), c.shown)
            << c.procname << " " << c.inmain;
    }
}

TEST_F(ErrTrap, FatalErrorEndsTheProgram)
{
    procname = "menutri";
    inmainprogram = 0;
    EXPECT_EXIT(fatalerror(57), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT({ fatalerror(erroutofmemory); }, ::testing::ExitedWithCode(1), "");
}

}  // namespace
