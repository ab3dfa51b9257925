// The trigger sequence editor driven by keys: the digits of the cells, the
// cursor and its window, clear all, Cancel, the WARNING box for rows after a
// gap, and the screen. The editor talks to no instrument; one test runs it
// with the simulator connected to show that nothing is sent.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "instrument/trigseq.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "ui/toolkit.h"

namespace {

using Trigseq = simh::screentest;

// Drives menutri with scripted keys and then reads the global trigseq, where row 0 holds the sign
// and the start and rows 1 to 20 hold interval count and length. The editor writes to that table
// while it is open, so edits can be checked before it is accepted. A script that ends with an
// accepting or cancelling key lets menutri return. A script that runs dry throws plat::starved and
// leaves the editor on the screen for inspection; the test then takes the saved screen back with
// restorescreen.
struct cell {
    int row, col;
    int32_t value;
};

// TAB goes round the start, the table as a single stop, OK, clear all and Cancel; the modes with a
// sign have the sign as first stop before the start. The key lists count on this: three TABs reach
// clear all in mode 1, four in mode 3. ENTER on a field accepts the whole editor.
TEST_F(Trigseq, KeysEditTheTable)
{
    struct row {
        const char* name;
        int16_t mode;
        std::vector<int> keys;
        std::vector<cell> expect;
    };
    // Right from (1,2) goes on to (2,1). Left from there passes (1,2) and (1,1), and one more Left
    // stays in row 1 and lands on (1,2) again, which is why the 6 ends up there. Backspace on the
    // default 25 leaves 2, then 0, and a further one keeps 0.
    const row rows[] = {
        {"first digit replaces, the next appends",
         1,
         {keytab, keyright, '5', '0', keyenter},
         {{1, 2, 50}, {1, 1, 25}}},
        {"nine digits keep eight",
         1,
         {keytab, '1', '2', '3', '4', '5', '6', '7', '8', '9', keyenter},
         {{1, 1, 12345678}}},
        {"backspace first removes the last digit", 1, {keytab, keybackspace, keyenter}, {{1, 1, 2}}},
        {"backspace to nothing is 0",
         1,
         {keytab, keybackspace, keybackspace, keybackspace, '4', keyenter},
         {{1, 1, 4}}},
        {"start position in the timer mode", 1, {'7', keyenter}, {{0, 1, 1}, {0, 2, 7}}},
        {"sign and negative start in mode 3",
         3,
         {keyup, keytab, '1', '0', '0', '-', keyenter},
         {{0, 1, -1}, {0, 2, -100}}},
        {"plus makes the start positive again", 4, {keytab, '9', '-', '+', keyenter}, {{0, 2, 9}}},
        {"mode 5 has no signed start", 5, {keytab, '5', '-', keyenter}, {{0, 2, 5}}},
        {"sign toggles with Down too", 5, {keydown, keydown, keydown, keyenter}, {{0, 1, -1}}},
        {"clear all in mode 1",
         1,
         {keytab, keytab, keytab, keyenter, '3', keyenter},
         {{0, 1, 1}, {0, 2, 3}, {1, 1, 0}, {1, 2, 0}}},
        {"clear all in mode 3 goes back to the sign",
         3,
         {keyup, keytab, keytab, keytab, keytab, keyenter, keyenter},
         {{0, 1, 1}, {0, 2, 0}, {1, 1, 0}}},
        {"right and left walk the rows",
         1,
         {keytab, keyright, keyright, '7', keyleft, keyleft, keyleft, '6', keyenter},
         {{2, 1, 7}, {1, 2, 6}, {1, 1, 25}}},
        {"left on row 1 column 1 goes to its interval length",
         1,
         {keytab, keyleft, '8', keyenter},
         {{1, 2, 8}}},
        {"SHIFT-TAB from the start in mode 1 skips the sign",
         1,
         {keyshifttab, keyshifttab, keyshifttab, keyshifttab, '2', keyenter},
         {{0, 2, 0}, {1, 1, 2}}},
    };
    for (const auto& r : rows) {
        // The edits of one row stay in the global table, so each row starts from the defaults
        // again.
        setdefaults();
        trsmode = r.mode;
        plat::keyscript(r.keys);
        menutri();
        // A key left over would be read by the next row's editor.
        EXPECT_TRUE(plat::keyscriptdone()) << r.name;
        for (const auto& c : r.expect)
            EXPECT_EQ(trigseq[c.row][c.col], c.value) << r.name << " (" << c.row << "," << c.col << ")";
    }
}

TEST_F(Trigseq, SequenceTextAfterEditing)
{
    trsmode = 3;
    plat::keyscript({keydown, keytab, '1', '0', '0', '-', keyenter});
    menutri();
    EXPECT_EQ(texttri(), "-,-100/25,10");
    // Mode 5 then takes the sign but not the negative start.
    trsmode = 5;
    EXPECT_EQ(texttri(), "-,100/25,10");
    trsmode = 1;
    // texttri has stored its corrections by now: the cells hold +1 and 100, and going back to mode
    // 3 would not bring the minus signs back.
    EXPECT_EQ(texttri(), "+,100/25,10");
}

TEST_F(Trigseq, DownStopsAtRowTwentyAndTheWindowFollows)
{
    std::vector<int> keys = {keytab};
    // From row 1, 19 Downs reach row 20; the other six must have no effect.
    for (int i = 0; i < 25; ++i)
        keys.push_back(keydown);
    keys.push_back('9');
    plat::keyscript(keys);
    EXPECT_THROW(menutri(), plat::starved);
    EXPECT_EQ(trigseq[20][1], 9);
    EXPECT_EQ(at(11, 17, 6), "  # 11");
    EXPECT_EQ(at(20, 17, 6), "  # 20");
    EXPECT_EQ(at(20, 28, 10), "         9");
    EXPECT_EQ(plat::vidcell(20, 37), (plat::cell{'9', 7, 8}));
    EXPECT_EQ(plat::vidcell(19, 37), (plat::cell{'0', 8, 7}));
    EXPECT_EQ(at(21, 26, 31), ".. use arrows to move cursor ..");
    restorescreen(1);

    // Row 15 as the current row shows rows 11 to 20, row 14 rows 10 to 19.
    struct row {
        int downs, first;
    };
    // The first row shown is the current row less 4, kept between 1 and 11: row 6 gives 2, row 1
    // gives 1, and row 15 gives 11, the last window of ten.
    for (const row r : {row{14, 11}, row{13, 10}, row{5, 2}, row{0, 1}}) {
        setdefaults();
        std::vector<int> k = {keytab};
        for (int i = 0; i < r.downs; ++i)
            k.push_back(keydown);
        plat::keyscript(k);
        EXPECT_THROW(menutri(), plat::starved);
        char expect[8];
        std::snprintf(expect, sizeof expect, "  # %2d", r.first);
        EXPECT_EQ(at(11, 17, 6), expect) << r.downs;
        restorescreen(1);
    }
}

TEST_F(Trigseq, RowsAfterAGapAskForConfirmation)
{
    // Row 2 is empty, so row 3 lies behind the gap and would not be part of the sequence.
    trigseq[3][1] = 4;
    trigseq[3][2] = 5;
    // NO: back in the editor, the table unchanged, the focus on the start.
    plat::keyscript({keyenter});
    plat::keywhen("WARNING : some values not considered, continue ?", {'n'});
    // After NO the editor waits for keys again, so the script runs dry instead of menutri
    // returning.
    EXPECT_THROW(menutri(), plat::starved);
    EXPECT_EQ(trigseq[1][1], 25);
    EXPECT_EQ(trigseq[3][1], 4);
    EXPECT_EQ(at(4, 32, 16), "Trigger Sequence");
    EXPECT_EQ(plat::vidcell(7, 56), (plat::cell{'0', 7, 8}));
    restorescreen(1);

    // YES keeps the table with its gap.
    trigseq[1][1] = 0;
    // With row 1 empty as well, no row counts any more; the text is only sign and start, while row
    // 3 keeps its values.
    plat::keyscript({keyenter});
    plat::keywhen("WARNING : some values not considered, continue ?", {'y'});
    menutri();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(trigseq[3][1], 4);
    trsmode = 1;
    EXPECT_EQ(texttri(), "+,0");
}

TEST_F(Trigseq, EscapeAndCancelRestoreTheWholeTable)
{
    const int32_t before = trigseq[1][2];
    // Clear all, then ESC.
    plat::keyscript({keytab, keytab, keytab, keyenter, '4', keyesc});
    // Clear all has already put zeros in the table and the 4 has gone to the start, so ESC has to
    // bring back the values found on entry.
    menutri();
    EXPECT_EQ(trigseq[0][1], 1);
    EXPECT_EQ(trigseq[1][1], 25);
    EXPECT_EQ(trigseq[1][2], before);

    // Edits, then ENTER on "< Cancel >".
    trsmode = 3;
    // Three SHIFT-TABs from the table pass the start and the sign and come round to Cancel.
    plat::keyscript({keyup, keytab, '5', keytab, '7', keyshifttab, keyshifttab, keyshifttab, keyenter});
    menutri();
    EXPECT_EQ(trigseq[0][1], 1);
    EXPECT_EQ(trigseq[0][2], 0);
    EXPECT_EQ(trigseq[1][1], 25);
}

TEST_F(Trigseq, TheEditorOnScreen)
{
    trsmode = 3;
    abscissakind = 2;
    // This unit does not fit mode 3: opening the editor replaces it with pls, and both labels
    // follow.
    abscissaunit = " ms";
    trigseq[0][1] = -1;
    trigseq[0][2] = -42;
    const std::string under = plat::vidtext(7);
    plat::keyscript({keytab, keytab, keytab, keytab});  // focus on "< clear all >"
    EXPECT_THROW(menutri(), plat::starved);
    EXPECT_EQ(abscissaunit, "pls");
    EXPECT_EQ(at(6, 17, 28), "sign of displacement (+/-) :");
    EXPECT_EQ(at(7, 17, 26), "starting position in pls :");
    EXPECT_EQ(at(10, 17, 45), "              intervals          length [pls]");
    EXPECT_EQ(at(6, 55, 6), " -    ");
    EXPECT_EQ(at(7, 47, 10), "       -42");
    EXPECT_EQ(at(11, 17, 6), "  #  1");
    EXPECT_EQ(at(11, 28, 10), "        25");
    EXPECT_EQ(at(11, 48, 10), "        10");
    // The hint was shown on the way (focus on the table) and is wiped whole.
    EXPECT_EQ(at(21, 26, 31), std::string(31, ' '));
    EXPECT_EQ(plat::vidcell(22, 20), (plat::cell{'<', 8, 7}));
    EXPECT_EQ(plat::vidcell(22, 32), (plat::cell{'<', 7, 8}));
    EXPECT_EQ(plat::vidcell(22, 50), (plat::cell{'<', 8, 7}));
    restorescreen(1);

    // The timer: no sign line, the unit in ms also for the fast mode's us.
    setdefaults();
    abscissaunit = " us";
    plat::keyscript({});
    EXPECT_THROW(menutri(), plat::starved);
    EXPECT_EQ(at(6, 17, 28), std::string(28, ' '));
    EXPECT_EQ(at(7, 17, 26), "starting position in  ms :");
    EXPECT_EQ(plat::vidcell(7, 56), (plat::cell{'0', 7, 8}));
    // OK is bright while a field has the focus, and grey when the focus is on another button, as
    // in the check above.
    EXPECT_EQ(plat::vidcell(22, 20), (plat::cell{'<', 15, 7}));
    restorescreen(1);
    EXPECT_EQ(plat::vidtext(7), under);
}

TEST_F(Trigseq, IrrelevantInTheExternalModes)
{
    trsmode = 6;
    // NO leaves without opening the editor; that the n was used up shows that the question did
    // appear.
    plat::keywhen("Trigger sequence irrelevant for this mode : continue ?", {'n'});
    menutri();
    EXPECT_TRUE(plat::keyscriptdone());

    // YES: the sequence may still be edited.
    plat::keywhen("Trigger sequence irrelevant for this mode : continue ?", {'y'});
    // Two TABs lead to the table here, not one as in mode 1.
    plat::keyscript({keytab, keytab, '6', keyenter});
    menutri();
    EXPECT_EQ(trigseq[1][1], 6);
}

TEST_F(Trigseq, NothingGoesToTheInstrument)
{
    simh::sim s = simh::start();
    ASSERT_GT(s.pid, 0);
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    const size_t mark = simh::received(s).size();
    plat::keyscript({keytab, '9', keyenter});
    menutri();
    std::string r;
    // This query serves as an end mark. Anything the editor had sent would stand before it in the
    // simulator's list, so waiting for it and comparing everything since mark shows that the
    // editor was silent.
    readqmx("STB,3", r);
    ASSERT_TRUE(simh::waitreceived(s, mark + 1));
    const std::vector<std::string> all = simh::received(s);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(mark), all.end()),
              std::vector<std::string>{"STB,3"});
    EXPECT_EQ(trigseq[1][1], 9);
    closecom();
    simh::stop(s);
}

}  // namespace
