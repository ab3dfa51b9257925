// The Sub commands menu (short circuits, break on overrange) and the offset
// adjustment, driven by keys against the simulator on a pseudo-terminal: the
// commands it received, in order, and the screen.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "instrument/subcmd.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "ui/toolkit.h"

namespace {

using simh::cmds;
using Subcmd = simh::simtest;

TEST_F(Subcmd, ShortCircuitsAndBreakSentOnAcceptance)
{
    struct row {
        const char* name;
        int16_t isc;
        const char* brk;
        std::vector<int> keys;
        int16_t iscafter;
        cmds expect;
    };
    const row rows[] = {
        {"toggle A with B on", 2, "YES", {keyup, keyenter}, 3, {"ISC,A,1", "ISC,B,1", "NBO,0"}},
        {"ENTER on the B field accepts", 1, "YES", {keytab, keyenter}, 1, {"ISC,A,1", "ISC,B,0", "NBO,0"}},
        {"break off",
         0,
         "YES",
         {keytab, keytab, keydown, keytab, keyenter},
         0,
         {"ISC,A,0", "ISC,B,0", "NBO,1"}},
        {"B on, A toggled twice",
         0,
         "NO ",
         {keyup, keydown, keytab, keyup, keyenter},
         2,
         {"ISC,A,0", "ISC,B,1", "NBO,1"}},
        {"ESC sends nothing", 1, "YES", {keyup, keytab, keyup, keytab, keyup, keyesc}, 1, {}},
        {"Cancel sends nothing", 3, "NO ", {keydown, keyshifttab, keyenter}, 3, {}},
    };
    for (const auto& r : rows) {
        iscstate = r.isc;
        breakonoverrange = r.brk;
        plat::keyscript(r.keys);
        comisc(1);
        EXPECT_TRUE(plat::keyscriptdone()) << r.name;
        EXPECT_EQ(iscstate, r.iscafter) << r.name;
        EXPECT_EQ(sent(), r.expect) << r.name;
    }
    EXPECT_EQ(breakonoverrange, "NO ");  // the last two rows put it back
    EXPECT_NE(simh::ctl(s, "state").find("isc=01"), std::string::npos);
}

TEST_F(Subcmd, TheMenuOnScreen)
{
    iscstate = 2;
    const std::string under = plat::vidtext(19);
    plat::keyscript({keyup, keytab, keytab, keyup});
    EXPECT_THROW(comisc(0), plat::starved);
    EXPECT_EQ(iscstate, 3);
    EXPECT_EQ(breakonoverrange, "NO ");
    EXPECT_EQ(at(15, 33, 17), "Sub commands menu");
    EXPECT_EQ(at(18, 22, 37), "Internal short circuit on channel A :");
    EXPECT_EQ(at(18, 60, 5), "  ON ");
    EXPECT_EQ(at(19, 60, 5), "  ON ");
    EXPECT_EQ(at(20, 43, 3), "NO ");
    EXPECT_EQ(plat::vidcell(20, 43), (plat::cell{'N', 7, 0}));
    EXPECT_EQ(plat::vidcell(18, 62), (plat::cell{'O', 8, 7}));
    EXPECT_EQ(plat::vidcell(22, 26), (plat::cell{'<', 15, 7}));
    EXPECT_EQ(plat::vidcell(18, 66).ch, 18);
    restorescreen(2);
    EXPECT_EQ(plat::vidtext(19), under);

    iscstate = 2;
    plat::keyscript({keytab, keytab, keytab});
    EXPECT_THROW(comisc(1), plat::starved);
    EXPECT_EQ(at(18, 60, 5), " OFF ");
    EXPECT_EQ(plat::vidcell(22, 26), (plat::cell{'<', 7, 0}));
    EXPECT_EQ(plat::vidcell(22, 50), (plat::cell{'<', 8, 7}));
    restorescreen(1);
    EXPECT_EQ(sent(), cmds{});
}

TEST_F(Subcmd, NoLinkNoMenu)
{
    linkstate = 2;
    plat::keywhen("Can not access QMX7300", {' '});
    comisc(1);
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), cmds{});
}

TEST_F(Subcmd, OffsetAdjustmentRestoresWhatWasConfigured)
{
    // Channel A, short circuit switched on in the box, left with "x".
    iscstate = 0;
    chanmode = 3;
    plat::keyscript({keyenter, keyup, 'x'});
    comadj();
    EXPECT_EQ(sent(), (cmds{"ADJ,A,1", "ISC,A,1", "ISC,A,0", "ISC,B,0", "ADJ,A,0", "CMS,1,0,0"}));
    EXPECT_EQ(iscstate, 0);

    // Channel B chosen with Down, its short circuit on from the menu: the
    // box toggles it off and on again, ESC leaves.
    iscstate = 2;
    fastrepetitive = 10;
    fastincrement = 5;
    timemode = "IFT";
    plat::keyscript({keydown, keyenter, keyup, keydown, keyesc});
    comadj();
    EXPECT_EQ(sent(), (cmds{"ADJ,B,1", "ISC,B,0", "ISC,B,1", "ISC,A,0", "ISC,B,1", "ADJ,B,0", "CMS,10,5,1"}));
    EXPECT_EQ(iscstate, 2);
}

TEST_F(Subcmd, OffsetAdjustmentOnScreen)
{
    // With only channel B active the arrows cannot choose A.
    chanmode = 2;
    iscstate = 3;
    plat::keyscript({keyup});
    EXPECT_THROW(comadj(), plat::starved);
    EXPECT_EQ(at(11, 17, 17), "Offset adjustment");
    EXPECT_EQ(at(14, 18, 14), "channel :   B ");
    EXPECT_EQ(plat::vidcell(14, 30), (plat::cell{'B', 7, 0}));
    EXPECT_EQ(plat::vidcell(16, 15), (plat::cell{'<', 15, 7}));
    EXPECT_EQ(plat::vidcell(16, 27), (plat::cell{'<', 8, 7}));
    restorescreen(1);

    plat::keyscript({keydown, keyenter});
    EXPECT_THROW(comadj(), plat::starved);
    EXPECT_EQ(at(15, 7, 43), "Offset adjustment mode active for channel B");
    EXPECT_EQ(at(16, 11, 26), "Internal Short Circuit :  ");
    EXPECT_EQ(at(16, 37, 5), " ON  ");
    EXPECT_EQ(plat::vidcell(16, 38), (plat::cell{'O', 7, 1}));
    EXPECT_EQ(plat::vidcell(16, 45).ch, 18);
    EXPECT_EQ(at(18, 24, 8), "< Exit >");
    restorescreen(1);
    EXPECT_EQ(sent(), cmds{"ADJ,B,1"});
    writeqmx("ADJ,B,0");
    mark = simh::received(s).size() + 1;
}

TEST_F(Subcmd, OffsetAdjustmentCancelAndLinkFailure)
{
    plat::keyscript({keyup, keytab, keyenter});
    comadj();
    plat::keyscript({keyesc});
    comadj();
    EXPECT_EQ(sent(), cmds{});

    // The link is examined after ADJ: a link not verified, or one that
    // failed, shows the message and sends none of the closing commands.
    linkstate = 1;
    plat::keyscript({keyenter});
    plat::keywhen("Can not access QMX7300", {' '});
    comadj();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), cmds{"ADJ,A,1"});

    linkstate = 0;
    ASSERT_EQ(simh::ctl(s, "hangup").substr(0, 2), "OK");
    plat::keyscript({keyenter});
    plat::keywhen("Can not access QMX7300", {' '});
    comadj();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(linkerror, 1);
    // Nothing can have crossed the hung-up line, and nothing else was tried.
    EXPECT_EQ(simh::received(s).size(), mark);
}

}  // namespace
