// The encoder index search with its wait, the motor dialog and the trigger
// counter, driven by keys against the simulator on a pseudo-terminal: the
// commands it received, in order, and the screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/globals.h"
#include "instrument/encoder.h"
#include "instrument/motor.h"
#include "instrument/trigcount.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "ui/toolkit.h"

namespace {

using simh::cmds;

class Encoder : public simh::simtest {
  protected:
    // The instrument in an encoder mode with an index, behind the dialogs' back.
    void encodermode(const std::string& command, int16_t mode)
    {
        writeqmx(command);
        trsmode = mode;
        sent();
    }
};

TEST_F(Encoder, NoIndexInTheTimerModes)
{
    trsmode = 1;
    plat::keywhen("No encoder with index declared", {'q'});
    comind();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), cmds{"DSP,,"});

    trsmode = 3;
    plat::keyscript({});
    EXPECT_THROW(comind(), plat::starved);
    EXPECT_EQ(at(11, 12, 36), "Inititialization of encoder position");
    EXPECT_EQ(plat::vidcell(14, 17), (plat::cell{'N', 4, 7}));
    EXPECT_EQ(at(16, 26, 6), "< OK >");
    restorescreen(2);
    EXPECT_EQ(sent(), cmds{});
}

TEST_F(Encoder, TheIndexChoices)
{
    trsmode = 4;
    trigseq[0][1] = -1;
    plat::keyscript({});
    EXPECT_THROW(comind(), plat::starved);
    EXPECT_EQ(at(14, 19, 24), "MOTOR :  AUTOMATIC -   \x12");
    EXPECT_EQ(plat::vidcell(14, 28), (plat::cell{'A', 7, 8}));
    EXPECT_EQ(plat::vidcell(16, 18), (plat::cell{'<', 15, 7}));
    EXPECT_EQ(plat::vidcell(16, 32), (plat::cell{'<', 8, 7}));
    restorescreen(2);

    trigseq[0][1] = 1;
    plat::keyscript({keyup, keytab});
    EXPECT_THROW(comind(), plat::starved);
    EXPECT_EQ(at(14, 27, 13), " MANUAL      ");
    EXPECT_EQ(plat::vidcell(16, 32), (plat::cell{'<', 15, 7}));
    restorescreen(2);

    // Down walks the other way round; ENTER on "< Cancel >" leaves.
    plat::keyscript({keydown, keydown, keydown, keytab, keyenter});
    comind();
    EXPECT_EQ(sent(), cmds{"DSP,,"});
    plat::keyscript({keyesc});
    comind();
    EXPECT_EQ(sent(), cmds{"DSP,,"});
}

TEST_F(Encoder, AutomaticSearchFindsTheIndex)
{
    encodermode("TRS,E,S", 4);
    ASSERT_EQ(simh::ctl(s, "set motor-speed 200000").substr(0, 2), "OK");
    const std::string under = plat::vidtext(15);
    plat::keyscript({keyenter});
    plat::keywhen("Encoder position initialized", {keyenter});
    comind();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(syncseen, 1);
    const cmds c = sent();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(cmds(c.begin(), c.begin() + 2), (cmds{"DSP,,INDX", "IND,+"}));
    EXPECT_EQ(c.back(), "DSP,,");
    EXPECT_TRUE(std::all_of(c.begin() + 2, c.end() - 1, [](const std::string& x) { return x == "STB,1"; }));
    EXPECT_NE(simh::ctl(s, "state").find("index=1"), std::string::npos);
    EXPECT_EQ(plat::vidtext(15), under);

    // The box that tells it, read while it waits for its key.
    plat::keyscript({keyenter});
    EXPECT_THROW(comind(), plat::starved);
    EXPECT_EQ(at(15, 17, 28), "Encoder position initialized");
    EXPECT_EQ(plat::vidcell(15, 17), (plat::cell{'E', 2, 7}));
    EXPECT_EQ(plat::vidcell(13, 5), (plat::cell{201, 2, 7}));
    EXPECT_EQ(plat::vidcell(17, 27), (plat::cell{'<', 7, 2}));
    restorescreen(2);
}

TEST_F(Encoder, EscapeBreaksTheWaitAndStopsTheMotor)
{
    encodermode("TRS,E,1024", 5);
    // Manual search: the index only comes when the operator turns the shaft.
    plat::keyscript({keydown, keydown, keyenter});
    plat::keywhen("QMX is waiting for index or synchronization signal", {keyesc});
    comind();
    EXPECT_TRUE(plat::keyscriptdone());
    const cmds c = sent();
    ASSERT_GE(c.size(), 5u);
    EXPECT_EQ(cmds(c.begin(), c.begin() + 2), (cmds{"DSP,,INDX", "IND"}));
    EXPECT_EQ(cmds(c.end() - 2, c.end()), (cmds{"MOT,S", "DSP,,"}));
    EXPECT_TRUE(std::all_of(c.begin() + 2, c.end() - 2, [](const std::string& x) { return x == "STB,1"; }));
}

TEST_F(Encoder, TheWaitingBox)
{
    encodermode("TRS,E,S", 4);
    trigseq[0][1] = -1;
    // The key that ends the wait is typed only once page 0 shows the
    // waiting box; ENTER breaks the wait like ESC.
    plat::keyscript({keyenter});
    plat::keywhen("QMX is waiting for index or synchronization signal", {keyenter});
    comind();
    EXPECT_TRUE(plat::keyscriptdone());
    const cmds c = sent();
    EXPECT_EQ(c[1], "IND,-");
    EXPECT_EQ(cmds(c.end() - 2, c.end()), (cmds{"MOT,S", "DSP,,"}));

    // A link that is not verified: the message after the search commands.
    linkstate = 1;
    plat::keyscript({keyenter});
    plat::keywhen("Can not access QMX7300", {' '});
    comind();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), (cmds{"DSP,,INDX", "IND,-", "DSP,,"}));
}

TEST_F(Encoder, MotorItemsAndTheirCommands)
{
    struct row {
        const char* name;
        int16_t item;
        std::vector<int> keys;
        int16_t after;
        cmds expect;
    };
    const row rows[] = {
        {"Up on START - is STOP", 4, {keyup, keyenter}, 1, {"MOT,S"}},
        {"Down on STOP is START -, which then offers STOP", 1, {keydown, keyenter}, 1, {"MOT,-"}},
        {"START + then STOP", 1, {keyup, keyup, keyenter}, 1, {"MOT,+"}},
        {"AUTOMATIC stays", 1, {keyup, keyenter}, 2, {"MOT,A"}},
        {"ESC keeps the item last shown, sends nothing", 2, {keyup, keyesc}, 3, {}},
        {"Cancel sends nothing", 2, {keydown, keytab, keyenter}, 1, {}},
        {"TAB twice is back on OK", 4, {keytab, keyshifttab, keyenter}, 1, {"MOT,-"}},
    };
    for (const auto& r : rows) {
        motoritem = r.item;
        plat::keyscript(r.keys);
        commot(1);
        EXPECT_TRUE(plat::keyscriptdone()) << r.name;
        EXPECT_EQ(motoritem, r.after) << r.name;
        EXPECT_EQ(sent(), r.expect) << r.name;
    }
}

TEST_F(Encoder, MotorDialogOnScreen)
{
    motoritem = 1;
    plat::keyscript({keyup, keyup, keyenter});
    commot(1);
    // The next opening offers STOP.
    const std::string under = plat::vidtext(15);
    plat::keyscript({keytab});
    EXPECT_THROW(commot(0), plat::starved);
    EXPECT_EQ(at(12, 41, 12), "Motor motion");
    EXPECT_EQ(at(15, 38, 19), "MOTOR :  STOP      ");
    EXPECT_EQ(plat::vidcell(15, 47), (plat::cell{'S', 7, 0}));
    EXPECT_EQ(plat::vidcell(15, 60), (plat::cell{18, 8, 7}));
    EXPECT_EQ(plat::vidcell(17, 38), (plat::cell{'<', 8, 7}));
    EXPECT_EQ(plat::vidcell(17, 48), (plat::cell{'<', 15, 7}));
    restorescreen(2);
    EXPECT_EQ(plat::vidtext(15), under);
    EXPECT_EQ(sent(), cmds{"MOT,+"});

    // A failed link: the message (with its own spelling), the item kept.
    linkstate = 1;
    motoritem = 3;
    plat::keyscript({keyenter});
    plat::keywhen("Can not acces QMX7300", {' '});
    commot(1);
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(motoritem, 3);
    EXPECT_EQ(sent(), cmds{"MOT,+"});
}

TEST_F(Encoder, TriggerCounter)
{
    // TAB moves to "< Exit >" without reading; ENTER leaves.
    plat::keyscript({keytab, keyenter});
    comrct();
    EXPECT_EQ(sent(), cmds{"RCT"});
    // r and ENTER on "< Read >" read again; x leaves.
    plat::keyscript({'r', 'R', keyenter, 'x'});
    comrct();
    EXPECT_EQ(sent(), (cmds{"RCT", "RCT", "RCT", "RCT"}));
    plat::keyscript({keytab, keytab, 'X'});
    comrct();
    EXPECT_EQ(sent(), cmds{"RCT"});

    const std::string under = plat::vidtext(15);
    plat::keyscript({keytab});
    EXPECT_THROW(comrct(), plat::starved);
    EXPECT_EQ(at(15, 17, 28), "Trigger counter : 0         ");
    EXPECT_EQ(plat::vidcell(17, 18), (plat::cell{'<', 8, 7}));
    EXPECT_EQ(plat::vidcell(17, 20), (plat::cell{'R', 15, 7}));
    EXPECT_EQ(plat::vidcell(17, 34), (plat::cell{'<', 7, 8}));
    EXPECT_EQ(plat::vidcell(17, 37), (plat::cell{'x', 15, 8}));
    restorescreen(1);
    EXPECT_EQ(plat::vidtext(15), under);
    EXPECT_EQ(sent(), cmds{"RCT"});

    linkstate = 2;
    plat::keywhen("Can not access QMX7300", {' '});
    comrct();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), cmds{});
}

}  // namespace
