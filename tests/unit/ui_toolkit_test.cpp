// The dialog toolkit on the headless screen: frames and their shadows, the
// centring rule, and the keys of the message boxes.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/toolkit.h"

namespace {

class Toolkit : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        color(7, 1);
        clearscreen();
    }
    static plat::cell at(int row, int col) { return plat::vidcell(row, col); }
};

TEST_F(Toolkit, FrameWithSeparatorAndShadow)
{
    drawcadre(5, 10, 10, 20, 0, 7, 1);
    EXPECT_EQ(at(5, 10).ch, 201);
    EXPECT_EQ(at(5, 15).ch, 205);
    EXPECT_EQ(at(5, 20).ch, 187);
    EXPECT_EQ(at(7, 10).ch, 204);
    EXPECT_EQ(at(7, 20).ch, 185);
    EXPECT_EQ(at(8, 10).ch, 186);
    EXPECT_EQ(at(8, 15).ch, ' ');
    EXPECT_EQ(at(8, 15).bg, 7);
    EXPECT_EQ(at(10, 10).ch, 200);
    EXPECT_EQ(at(10, 20).ch, 188);
    // Shadow: one row down and two columns right, black blanks.
    EXPECT_EQ(at(11, 12), (plat::cell{' ', 0, 0}));
    EXPECT_EQ(at(11, 22).bg, 0);
    EXPECT_EQ(at(6, 21).bg, 0);
    EXPECT_EQ(at(6, 22).bg, 0);
    EXPECT_EQ(at(5, 21).bg, 1);  // the row of the top line has no shadow
    EXPECT_EQ(at(11, 11).bg, 1);
    EXPECT_EQ(at(11, 23).bg, 1);
    EXPECT_EQ(plat::vidfg(), 0);
    EXPECT_EQ(plat::vidbg(), 7);
}

TEST_F(Toolkit, ShadowOnlyInsideTheScreen)
{
    // Ending at column 78 and row 23, the shadow reaches column 80 and row 24.
    drawcadre(3, 23, 60, 78, 0, 7, 2);
    EXPECT_EQ(at(24, 80).bg, 0);
    EXPECT_EQ(at(24, 62).bg, 0);
    EXPECT_EQ(at(12, 79).bg, 0);
    EXPECT_EQ(at(5, 60).ch, 186);  // style 2: no separator
    color(7, 1);
    clearscreen();
    drawcadre(3, 10, 60, 79, 0, 7, 2);
    EXPECT_EQ(at(11, 62).bg, 1);
    EXPECT_EQ(at(5, 80).bg, 1);
    color(7, 1);
    clearscreen();
    drawcadre(3, 24, 10, 30, 0, 7, 2);
    EXPECT_EQ(at(25, 12).bg, 1);
}

TEST_F(Toolkit, WholeScreenFrameDoesNotScroll)
{
    drawcadre(1, 25, 1, 80, 9, 1, 1);
    EXPECT_EQ(at(1, 1).ch, 201);
    EXPECT_EQ(at(25, 1).ch, 200);
    EXPECT_EQ(at(25, 80).ch, 188);
    EXPECT_EQ(at(3, 1).ch, 204);
    EXPECT_EQ(at(3, 80).ch, 185);
}

TEST_F(Toolkit, CentringRoundsHalvesToEven)
{
    EXPECT_EQ(centrecol(80, 51), 14);  // 14.5
    EXPECT_EQ(centrecol(80, 53), 14);  // 13.5
    EXPECT_EQ(centrecol(80, 20), 30);
}

TEST_F(Toolkit, ErrorMessageClosesOnAnyKeyAndRestores)
{
    writeat(12, 1, "under the box");
    std::string before = plat::vidtext(12);
    plat::keyscript({keyup});
    errormessage("Can not access QMX7300", 0);
    EXPECT_EQ(plat::vidtext(12), before);
    EXPECT_FALSE(plat::keywaiting());
}

TEST_F(Toolkit, ErrorMessageLayout)
{
    // The box is drawn before the key is waited for; the missing key ends it.
    EXPECT_THROW(errormessage("Autotest failed", 0), plat::starved);
    EXPECT_EQ(at(10, 5).ch, 201);
    EXPECT_EQ(at(10, 5).fg, 4);
    EXPECT_EQ(plat::vidtext(14).substr(36, 6), "< OK >");
    EXPECT_EQ(plat::vidtext(12).substr(31, 15), "Autotest failed");  // column 32.5 -> 32
}

TEST_F(Toolkit, WarningMessageKeys)
{
    const struct {
        std::vector<int> keys;
        int deflt;
        int answer;
    } cases[] = {
        {{keyenter}, 1, 0},
        {{keyenter}, 2, 1},
        {{keytab, keyenter}, 1, 1},
        {{keyshifttab, keyenter}, 2, 0},
        {{'y'}, 2, 0},
        {{'Y'}, 2, 0},
        {{'n'}, 1, 1},
        {{'N'}, 1, 1},
        {{keyesc}, 1, 1},
        {{'x', '1', keyup, keydown, 1059, keyenter}, 1, 0},
    };
    for (const auto& c : cases) {
        plat::keyscript(c.keys);
        EXPECT_EQ(warningmessage("Last data not saved : exit ?", 0, c.deflt), c.answer);
        EXPECT_FALSE(plat::keywaiting());
    }
}

TEST_F(Toolkit, KeysTypedBeforeABoxDoNotAnswerIt)
{
    // A key typed before the box opened is dropped; the box waits for the
    // next one.
    plat::keyscript({'y'});
    ASSERT_TRUE(plat::keywait(0));
    plat::keyscript({'n'});
    EXPECT_EQ(warningmessage("Last data not saved : exit ?", 0, 1), 1);
}

TEST_F(Toolkit, WarningMessageButtons)
{
    EXPECT_THROW(warningmessage("Last data not saved : exit ?", 0, 2), plat::starved);
    EXPECT_EQ(plat::vidtext(14).substr(25, 7), "< YES >");
    EXPECT_EQ(plat::vidtext(14).substr(46, 6), "< NO >");
    EXPECT_EQ(at(14, 26).bg, 7);  // YES not focused
    EXPECT_EQ(at(14, 47).bg, 0);  // NO focused
    EXPECT_EQ(at(14, 28).fg, 15);
    EXPECT_EQ(at(14, 49).fg, 15);
    EXPECT_EQ(plat::vidtext(12).substr(25, 28), "Last data not saved : exit ?");
}

// Each toolkit operation names itself for the fatal error report; the message
// boxes end in the key read that closes them.
TEST_F(Toolkit, OperationsSetProcname)
{
    const struct {
        const char* name;
        void (*call)();
    } cases[] = {
        {"drawcadre", [] { drawcadre(5, 10, 10, 20, 0, 7, 1); }},
        {"itemcolor", [] { itemcolor(1, 2, 3); }},
        {"clearinkey", [] { clearinkey(); }},
        {"readkeycode",
         [] {
             plat::keyscript({'a'});
             readkeycode();
         }},
        {"readkeytimed", [] { readkeytimed(0); }},
        {"readkeycode",
         [] {
             plat::keyscript({'a'});
             errormessage("x", 0);
         }},
        {"readkeycode",
         [] {
             plat::keyscript({'y'});
             warningmessage("x", 0, 1);
         }},
    };
    for (const auto& c : cases) {
        procname = "main qmxdesk1";
        c.call();
        EXPECT_EQ(procname, c.name);
    }
}

}  // namespace
