// The About box and the instrument's version box, driven by keys against the
// simulator on a pseudo-terminal (serial and IEEE-488): the commands it
// received and the screen.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "settings/about.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "ui/toolkit.h"

namespace {

using simh::cmds;

class About : public simh::simtest {
  protected:
    // A row of x under the boxes, to see that they give it back.
    void SetUp() override
    {
        screentest::SetUp();
        writeat(10, 1, std::string(80, 'x'));
        startlink();
    }
    // A row of the version box, inside its frame (columns 21 to 58).
    static std::string trimmed(int row)
    {
        std::string t = plat::vidtext(row).substr(20, 38);
        const size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
        return a == std::string::npos ? "" : t.substr(a, b - a + 1);
    }
};

TEST_F(About, TheBoxAndItsKeys)
{
    const std::string under = plat::vidtext(10);
    plat::keyscript({keytab});
    EXPECT_THROW(aboutqmx(), plat::starved);
    EXPECT_EQ(at(3, 7, 27), "Program QMXDESK Version 2.2");
    EXPECT_NE(plat::vidcell(3, 74).ch, ' ');  // the maker's line ends at column 74
    EXPECT_EQ(plat::vidcell(3, 75).ch, 186);
    EXPECT_EQ(at(5, 7, 29), "Selecting menus and options :");
    EXPECT_EQ(at(6, 7, 28), std::string(27, '\xCD') + " ");
    EXPECT_EQ(at(8, 7, 3), "\x18 \x19");
    EXPECT_EQ(at(8, 25, 33), ": scroll options where \x12 present.");
    EXPECT_EQ(at(10, 25, 38), "  executes highlited/selected options.");
    EXPECT_EQ(at(11, 7, 6), "ESCape");
    EXPECT_EQ(plat::vidcell(11, 25), (plat::cell{':', 8, 7}));
    EXPECT_EQ(at(20, 6, 70), std::string(69, '\xC4') + "\xBA");
    EXPECT_NE(plat::vidcell(18, 6).ch, ' ');  // address and telephone lines
    EXPECT_NE(plat::vidcell(19, 6).ch, ' ');
    EXPECT_EQ(at(18, 72, 3), "   ");
    EXPECT_EQ(plat::vidcell(21, 18), (plat::cell{'<', 8, 7}));
    EXPECT_EQ(plat::vidcell(21, 52), (plat::cell{'<', 7, 8}));  // TAB: focus on Exit
    restorescreen(1);

    // ESC, and ENTER on "< Exit >", close the box and give the screen back.
    plat::keyscript({keyesc});
    aboutqmx();
    EXPECT_EQ(plat::vidtext(10), under);
    plat::keyscript({keyshifttab, keyenter});
    aboutqmx();
    EXPECT_EQ(plat::vidtext(10), under);
    EXPECT_EQ(sent(), cmds{});
}

TEST_F(About, InstrumentVersionOverTheSerialLine)
{
    // ENTER on "< QMX7300 Version >": the version box over the About box.
    plat::keyscript({keyenter});
    EXPECT_THROW(aboutqmx(), plat::starved);
    EXPECT_EQ(trimmed(15), "KESTRAVO  serial 7300-0042");
    EXPECT_EQ(at(14, 24, 31), "QMX7300 Vers 4.07-F  integrator");  // (79 - 31) / 2
    EXPECT_EQ(plat::vidcell(14, 24), (plat::cell{'Q', 15, 2}));
    EXPECT_EQ(at(17, 37, 7), "< OK > ");
    EXPECT_EQ(plat::vidcell(17, 39), (plat::cell{'O', 15, 2}));
    EXPECT_EQ(plat::vidcell(17, 37), (plat::cell{'<', 0, 2}));
    EXPECT_EQ(keepcrlf, 0);
    restorescreen(1);
    EXPECT_EQ(sent(), (cmds{"VER", "", ""}));

    // After a key the About box again, the focus still on the version button.
    plat::keyscript({keyenter});
    plat::keywhen("KESTRAVO  serial 7300-0042", {' '});
    EXPECT_THROW(aboutqmx(), plat::starved);
    EXPECT_EQ(at(14, 21, 38), std::string(38, ' '));
    EXPECT_EQ(at(3, 7, 27), "Program QMXDESK Version 2.2");
    EXPECT_EQ(plat::vidcell(21, 18), (plat::cell{'<', 7, 8}));
    restorescreen(1);
    EXPECT_EQ(sent(), (cmds{"VER", "", ""}));

    // The link down: the message instead, nothing sent.
    linkstate = 2;
    plat::keywhen("Can not access QMX7300", {' '});
    comver();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), cmds{});
}

TEST_F(About, InstrumentVersionOverIeee488)
{
    closecom();
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    mark = simh::received(s).size();
    plat::keyscript({});
    EXPECT_THROW(comver(), plat::starved);
    EXPECT_EQ(trimmed(14), "QMX7300 Vers 4.07-F");
    EXPECT_EQ(trimmed(15), "KESTRAVO serial 7300-0042");
    restorescreen(2);
    EXPECT_EQ(sent(), cmds{"VER"});
}

}  // namespace
