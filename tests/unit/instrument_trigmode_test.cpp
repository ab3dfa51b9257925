// The trigger source mode menu with its cycles box, the sending of the mode,
// and the fast trigger mode dialog, against the simulator on a
// pseudo-terminal: the commands it received, in order, and the screen.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "instrument/fastmode.h"
#include "instrument/trigmode.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "ui/toolkit.h"

namespace {

using simh::cmds;
using simh::operator+;
using Trigmode = simh::simtest;

// comtrs asks for status word 1, sends the mode, and reads status word 1.
cmds moded(const cmds& mode)
{
    return cmds{"STB,1"} + mode + cmds{"STB,1"};
}

TEST_F(Trigmode, HotLettersAcceptAtOnce)
{
    plat::keytype("x");
    menutrs();
    EXPECT_EQ(trsmode, 7);
    EXPECT_EQ(sent(), (moded({"TRS,X,S"})));
    EXPECT_EQ(abscissaunit, "pls");
    EXPECT_EQ(abscissakind, 2);

    plat::keytype("i");
    menutrs();
    EXPECT_EQ(sent(), (moded({"TRS,E"})));
    EXPECT_EQ(abscissaunit, "pls");
    plat::keytype("T");
    menutrs();
    EXPECT_EQ(sent(), (moded({"TRS,T"})));
    EXPECT_EQ(abscissaunit, " ms");
    EXPECT_EQ(abscissakind, 1);
    EXPECT_NE(simh::ctl(s, "state").find("trsmode=1"), std::string::npos);
}

TEST_F(Trigmode, ArrowsWrapAndEscapeSendsNothing)
{
    // Up on mode 1 is mode 7, Down on 7 is 1; ESC puts the entry mode back.
    plat::keyscript({keyup, keyup, keydown, keydown, keydown, keyesc});
    menutrs();
    EXPECT_EQ(trsmode, 1);
    EXPECT_EQ(sent(), (cmds{}));

    // Up to mode 7, then ENTER on "< OK >".
    plat::keyscript({keyup, keyenter});
    menutrs();
    EXPECT_EQ(trsmode, 7);
    EXPECT_EQ(sent(), (moded({"TRS,X,S"})));

    // ENTER on "< Cancel >" is ESC.
    plat::keyscript({keydown, keytab, keyenter});
    menutrs();
    EXPECT_EQ(trsmode, 7);
    EXPECT_EQ(sent(), (cmds{}));
}

TEST_F(Trigmode, TheListOnScreen)
{
    trsmode = 3;
    const std::string under = plat::vidtext(9);
    plat::keyscript({keytab});
    EXPECT_THROW(menutrs(), plat::starved);
    EXPECT_EQ(at(6, 38, 19), "Trigger Source Mode");
    EXPECT_EQ(at(8, 22, 48), "Timer                                           ");
    EXPECT_EQ(at(9, 22, 48), "Timer with external Synchronization             ");
    EXPECT_EQ(at(12, 22, 48), "Rotational incremental encoder with n cycles    ");
    EXPECT_EQ(at(14, 22, 48), "EXternal trigger with synchronization           ");
    EXPECT_EQ(plat::vidcell(10, 22), (plat::cell{'I', 15, 0}));  // mode 3 chosen, its hot letter bright
    EXPECT_EQ(plat::vidcell(10, 23), (plat::cell{'n', 7, 0}));
    EXPECT_EQ(plat::vidcell(9, 42), (plat::cell{'S', 0, 7}));
    EXPECT_EQ(plat::vidcell(16, 34), (plat::cell{'<', 0, 7}));  // focus on Cancel after TAB
    EXPECT_EQ(plat::vidcell(16, 52), (plat::cell{'<', 15, 7}));
    restorescreen(1);
    EXPECT_EQ(plat::vidtext(9), under);
    trsmode = 3;
    EXPECT_EQ(sent(), (cmds{}));
}

TEST_F(Trigmode, RotationalEncoderAsksForTheCycles)
{
    encodercycles = 512;
    // r: mode 5 and the cycles box; 1, 0, 2, 4, ENTER. The index search box
    // that follows is left with ESC and the motor box with ESC.
    plat::keytype("r1024");
    plat::keyscript({keyenter});
    plat::keywhen("Inititialization of encoder position", {keyesc});
    plat::keywhen("Motor motion", {keyesc});
    menutrs();
    EXPECT_EQ(trsmode, 5);
    EXPECT_EQ(encodercycles, 1024);
    EXPECT_EQ(sent(), (moded({"TRS,E,1024"}) + cmds{"DSP,,"}));
    EXPECT_EQ(texttr(trsmode), "Rotational incremental encoder with 1024 cycles ");
    EXPECT_EQ(motoritem, 2);
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(Trigmode, EncoderModeWithIndexLeavesTheScreenAsItWas)
{
    // l: the mode, then the index search box and the motor box, each left
    // with ESC; the screen under the menu comes back whole.
    for (int r = 1; r <= 25; ++r)
        writeat(r, 1, std::string(80, static_cast<char>('a' + r)));
    std::vector<std::string> before;
    for (int r = 1; r <= 25; ++r)
        before.push_back(plat::vidtext(r));
    plat::keytype("l");
    plat::keywhen("Inititialization of encoder position", {keyesc});
    plat::keywhen("Motor motion", {keyup, keyenter});
    menutrs();
    EXPECT_TRUE(plat::keyscriptdone());
    for (int r = 1; r <= 25; ++r)
        EXPECT_EQ(plat::vidtext(r), before[static_cast<size_t>(r - 1)]) << "row " << r;
    EXPECT_EQ(trsmode, 4);
    EXPECT_EQ(motoritem, 1);  // AUTOMATIC, Up: START +, sent, STOP offered next
    EXPECT_EQ(sent(), (moded({"TRS,E,S"}) + cmds{"DSP,,", "MOT,+"}));
}

TEST_F(Trigmode, CyclesBoxEditing)
{
    struct row {
        const char* name;
        std::vector<int> keys;
        float cycles;
        int16_t result;
    };
    const row rows[] = {
        {"first digit replaces", {'7', keyenter}, 7, 0},
        {"backspace first cuts the shown number", {keybackspace, keyenter}, 102, 0},
        {"backspace then digits append", {keybackspace, keybackspace, '9', keyenter}, 109, 0},
        {"emptied field keeps the last value",
         {keybackspace, keybackspace, keybackspace, keybackspace, keyenter},
         1,
         0},
        {"thirteen digits at most",
         {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4', keyenter},
         1234567890123.0f,
         0},
        {"escape restores", {'5', keyesc}, 1024, -1},
        {"cancel restores", {'5', keytab, keyenter}, 1024, -1},
        {"tab twice shows the value again and the next digit replaces it",
         {'5', keytab, keytab, '6', keyenter},
         6,
         0},
    };
    for (const auto& r : rows) {
        encodercycles = 1024;
        int16_t result = 99;
        plat::keyscript(r.keys);
        getencodern(result);
        EXPECT_EQ(encodercycles, r.cycles) << r.name;
        EXPECT_EQ(result, r.result) << r.name;
    }
    encodercycles = 1024;
    int16_t result = 0;
    plat::keyscript({keybackspace, '5'});
    EXPECT_THROW(getencodern(result), plat::starved);
    EXPECT_EQ(at(9, 29, 41), "Rotational incremental encoder with index");
    EXPECT_EQ(at(12, 29, 28), "Number of cycles per turn : ");
    EXPECT_EQ(at(12, 57, 6), " 1025 ");
    EXPECT_EQ(plat::vidcell(12, 58), (plat::cell{'1', 7, 8}));
    EXPECT_EQ(plat::vidcell(12, 63).bg, 7);
    EXPECT_EQ(sent(), (cmds{}));
}

TEST_F(Trigmode, CancelledCyclesReturnToTheList)
{
    trsmode = 1;
    encodercycles = 100;
    // r, ESC in the cycles box: the list again with mode 5; then ESC.
    plat::keytype("r");
    plat::keyscript({keyesc});
    plat::keywhen("Trigger Source Mode", {keyesc});
    menutrs();
    EXPECT_EQ(trsmode, 1);
    EXPECT_EQ(encodercycles, 100);
    EXPECT_EQ(sent(), (cmds{}));
}

TEST_F(Trigmode, TimerWithSynchronisationSendsTheFastModeSettings)
{
    fastrepetitive = 5;
    fastincrement = 0;
    timemode = "SSY";
    breakonoverrange = "YES";
    ASSERT_EQ(comtrs(), 0);
    trsmode = 2;
    ASSERT_EQ(comtrs(), 0);
    EXPECT_EQ(sent(), (moded({"TRS,T"}) + moded({"TRS,T,S", "CMS,5,0,0", "NBO,0"})));
    EXPECT_EQ(abscissaunit, " us");
    EXPECT_EQ(header[9].substr(12, 5), "[ us]");
}

TEST_F(Trigmode, RefusedModeIsSentAgain)
{
    ASSERT_EQ(simh::ctl(s, "reject-next 2 TRS").substr(0, 2), "OK");
    trsmode = 3;
    EXPECT_EQ(comtrs(), 0);
    EXPECT_EQ(sent(), (cmds{"STB,1", "TRS,E", "STB,1", "TRS,E", "STB,1", "TRS,E", "STB,1"}));

    // Refused every time: retrycount + 1 attempts, then silence.
    ASSERT_EQ(simh::ctl(s, "reject-next 10 TRS").substr(0, 2), "OK");
    EXPECT_EQ(comtrs(), 0);
    EXPECT_EQ(sent(),
              (cmds{"STB,1", "TRS,E", "STB,1", "TRS,E", "STB,1", "TRS,E", "STB,1", "TRS,E", "STB,1"}));
}

// Over the serial line the version is three lines: VER, then two empty commands.
const cmds version = {"VER", "", ""};

TEST_F(Trigmode, FastModeSendsItsSettingsOnAcceptance)
{
    // Repetitions 10, period untouched, increment 25, IFT, NO: ENTER.
    plat::keytype("10");
    plat::keyscript({keytab, keytab, '2', '5', keytab, keyup, keytab, keydown, keyenter});
    fastmode();
    EXPECT_EQ(sent(), (version + cmds{"CMS,10,25,1", "NBO,1"}));
    EXPECT_EQ(fastrepetitive, 10);
    EXPECT_EQ(fastincrement, 25);
    EXPECT_EQ(timemode, "IFT");
    EXPECT_EQ(breakonoverrange, "NO ");
    EXPECT_NE(simh::ctl(s, "state").find("cms=10,25,1"), std::string::npos);

    // Digits past each field's width are ignored.
    plat::keytype("123456");
    plat::keyscript({keytab});
    plat::keytype("1234567890");
    plat::keyscript({keytab});
    plat::keytype("12345678");
    plat::keyscript({keyup, keytab, keytab, keyenter});  // Up on a number field does nothing
    fastmode();
    EXPECT_EQ(fastrepetitive, 12345);
    EXPECT_EQ(fastperiod, 123456789.0f);
    EXPECT_EQ(fastincrement, 1234567);
    EXPECT_EQ(sent(), (version + cmds{"CMS,12345,1234567,1", "NBO,1"}));
}

TEST_F(Trigmode, FastModeRangeAndEscape)
{
    fastrepetitive = 123;
    fastperiod = 50;
    // Backspace cuts one digit (12) and leaves the first-key flag, so 7
    // replaces the value; 0 typed first (after TAB and back) is out of range
    // and the next digit replaces it again; ESC then puts everything back.
    plat::keyscript({keybackspace, '7', keytab, keyshifttab, '0'});
    plat::keywhen("This value must be between 1 and 65536", {' '});
    plat::keyscript({'5'});
    plat::keyscript({keytab, keytab, keytab, keyup, keytab, keyup});
    EXPECT_THROW(fastmode(), plat::starved);
    EXPECT_EQ(fastrepetitive, 5);
    EXPECT_EQ(timemode, "IFT");
    EXPECT_EQ(at(11, 25, 17), "Fast trigger mode");
    EXPECT_EQ(at(14, 13, 29), "Number of repetitive period :");
    EXPECT_EQ(at(18, 13, 29), "Break an overrange          :");
    EXPECT_EQ(at(14, 47, 5), "    5");
    EXPECT_EQ(at(15, 43, 9), "       50");
    EXPECT_EQ(at(17, 49, 3), "IFT");
    EXPECT_EQ(plat::vidcell(18, 49), (plat::cell{'N', 7, 0}));
    EXPECT_EQ(plat::vidcell(20, 20), (plat::cell{'<', 15, 7}));
    restorescreen(2);
    EXPECT_EQ(sent(), version);

    fastrepetitive = 123;
    timemode = "SSY";
    breakonoverrange = "YES";
    plat::keyscript({'9', keytab, '1', keytab, '2', keytab, keyup, keytab, keyup, keyesc});
    fastmode();
    EXPECT_EQ(fastrepetitive, 123);
    EXPECT_EQ(fastperiod, 50);
    EXPECT_EQ(fastincrement, 0);
    EXPECT_EQ(timemode, "SSY");
    EXPECT_EQ(breakonoverrange, "YES");
    EXPECT_EQ(sent(), version);

    // ENTER with the repetitions out of range shows the message and stays.
    plat::keyscript({keybackspace, keybackspace, keybackspace});
    plat::keywhen("This value must be between 1 and 65536", {' '});
    plat::keyscript({keyenter});
    plat::keywhen("This value must be between 1 and 65536", {' '});
    plat::keyscript({'4', keyenter});
    fastmode();
    EXPECT_EQ(fastrepetitive, 4);
    EXPECT_EQ(sent(), (version + cmds{"CMS,4,0,0", "NBO,0"}));
}

TEST_F(Trigmode, FastModeNeedsTheOptionAndTheLink)
{
    ASSERT_EQ(simh::ctl(s, "set fast-option off").substr(0, 2), "OK");
    fastrepetitive = 10;
    abscissaunit = " us";
    fastmode();  // no key: nothing is shown
    EXPECT_EQ(fastrepetitive, 1);
    EXPECT_EQ(abscissaunit, " ms");
    EXPECT_EQ(sent(), version);

    linkstate = 2;
    plat::keywhen("Can not access QMX7300", {' '});
    fastmode();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(sent(), (cmds{}));
}

TEST_F(Trigmode, FastModeOverTheGpibLink)
{
    closecom();
    simh::connectgpib(s);
    ASSERT_EQ(linkstate, 0);
    mark = simh::received(s).size();
    plat::keytype("3");
    plat::keyscript({keyenter});
    fastmode();
    EXPECT_EQ(fastrepetitive, 3);
    EXPECT_EQ(sent(), (cmds{"VER", "CMS,3,0,0", "NBO,0"}));
}

TEST_F(Trigmode, TimerWithSynchronisationOpensTheFastMode)
{
    fastrepetitive = 1;
    // s: the mode is sent with the old fast settings, then the dialog sends
    // the new ones.
    plat::keytype("s");
    plat::keywhen("Fast trigger mode", {'8', keyenter});
    menutrs();
    EXPECT_EQ(trsmode, 2);
    EXPECT_EQ(sent(), (moded({"TRS,T,S", "CMS,1,0,0", "NBO,0"}) + version + cmds{"CMS,8,0,0", "NBO,0"}));
    EXPECT_EQ(abscissaunit, " us");
    EXPECT_EQ(abscissakind, 1);
}

}  // namespace
