// The cell screen in memory: writing, wrapping without scrolling, the save
// pages, and the palette that changes only how colours are shown.
#include <gtest/gtest.h>

#include <functional>

#include "platform/frontend.h"
#include "platform/frontend_impl.h"
#include "platform/screen.h"

namespace {

// Exercises the text screen entirely in memory, with no terminal involved, by driving the drawing
// calls and reading cells back. The fixture puts every test on the same start: headless front end,
// unchanged palette, blank cells of colour 7 on 0 and the cursor at row 1, column 1. The tests
// share one screen held by the platform layer, so the current colour, cursor, palette and save
// pages carry over from call to call and the order within a test matters. Rows and columns count
// from 1, to 25 and 80, while positions in a string from vidtext count from 0.
struct Screen : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::vidpalreset();
        // Must come before vidcls, which fills the cells with the current colour; the blanks
        // expected as 7 on 0 depend on it.
        plat::vidcolor(7, 0);
        plat::vidcls();
    }
};

TEST_F(Screen, WritesInCurrentColourAndMovesCursor)
{
    plat::vidcolor(14, 1);
    plat::vidlocate(3, 10);
    plat::vidprint("AB");
    EXPECT_EQ(plat::vidcell(3, 10), (plat::cell{'A', 14, 1}));
    EXPECT_EQ(plat::vidcell(3, 11), (plat::cell{'B', 14, 1}));
    // Printing colours only the cells it writes, so the next one keeps the fixture's 7 on 0.
    EXPECT_EQ(plat::vidcell(3, 12), (plat::cell{' ', 7, 0}));
    EXPECT_EQ(plat::vidrow(), 3);
    EXPECT_EQ(plat::vidcol(), 12);
    // Only one half of the pair changes when the other is -1.
    plat::vidcolor(-1, 4);
    EXPECT_EQ(plat::vidfg(), 14);
    EXPECT_EQ(plat::vidbg(), 4);
    plat::vidcolor(2);
    EXPECT_EQ(plat::vidfg(), 2);
    EXPECT_EQ(plat::vidbg(), 4);
}

TEST_F(Screen, TextPastColumn80WrapsAndBottomRightNeverScrolls)
{
    plat::vidlocate(1, 79);
    plat::vidprint("xyz");
    EXPECT_EQ(plat::vidcell(1, 79).ch, 'x');
    EXPECT_EQ(plat::vidcell(1, 80).ch, 'y');
    EXPECT_EQ(plat::vidcell(2, 1).ch, 'z');

    plat::vidlocate(1, 1);
    plat::vidprint("top");
    plat::vidlocate(25, 78);
    // Eight characters from column 78: three fill columns 78 to 80 and the other five are dropped.
    plat::vidprint("\xC8\xCD\xBC-more");
    EXPECT_EQ(plat::vidcell(25, 80).ch, 0xBC);
    EXPECT_EQ(plat::vidtext(1).substr(0, 3), "top");  // nothing moved up
    EXPECT_EQ(plat::vidcell(25, 78).ch, 0xC8);
    EXPECT_EQ(plat::vidrow(), 25);
    EXPECT_EQ(plat::vidcol(), 80);
    // The column reads 80 both here and after vidlocate(25, 80), but only after vidlocate does a
    // print write the corner cell. Being past the end is thus a state the reported column does not
    // show.
    plat::vidprint("z");  // still past the end
    EXPECT_EQ(plat::vidcell(25, 80).ch, 0xBC);
}

TEST_F(Screen, OutOfRangePositionsAreKeptOnScreen)
{
    plat::vidlocate(0, 0);
    plat::vidprint("a");
    plat::vidlocate(99, 99);
    plat::vidprint("b");
    EXPECT_EQ(plat::vidcell(1, 1).ch, 'a');
    EXPECT_EQ(plat::vidcell(25, 80).ch, 'b');
    // Unlike vidlocate, which clamps (0, 0) to (1, 1) and (99, 99) to (25, 80), reads outside the
    // screen give a default cell or an empty text.
    EXPECT_EQ(plat::vidcell(0, 1), plat::cell{});
    EXPECT_EQ(plat::vidtext(26), "");
}

TEST_F(Screen, ClsFillsCurrentColourAndHomes)
{
    plat::vidcolor(0, 3);
    plat::vidlocate(10, 10);
    plat::vidcls();
    EXPECT_EQ(plat::vidcell(25, 80), (plat::cell{' ', 0, 3}));
    EXPECT_EQ(plat::vidrow(), 1);
    EXPECT_EQ(plat::vidcol(), 1);
    EXPECT_EQ(plat::vidtext(5), std::string(80, ' '));
}

TEST_F(Screen, PagesSaveAndRestoreEveryCell)
{
    plat::vidcolor(15, 1);
    plat::vidlocate(12, 40);
    plat::vidprint("main");
    plat::vidpcopy(0, 1);
    plat::vidcolor(0, 7);
    plat::vidlocate(12, 40);
    plat::vidprint("box!");
    plat::vidpcopy(0, 2);
    // Lands in columns 44 to 47 of page 0 only; page 2 must still show four blanks there, as a
    // copy and not a view.
    plat::vidprint("more");
    EXPECT_EQ(plat::vidtext(12, 1).substr(39, 4), "main");
    EXPECT_EQ(plat::vidtext(12, 2).substr(39, 8), "box!    ");
    plat::vidpcopy(2, 0);
    EXPECT_EQ(plat::vidtext(12).substr(39, 8), "box!    ");
    plat::vidpcopy(1, 0);
    // The copy brings back the colours too: 15 on 1, although 0 on 7 is current.
    EXPECT_EQ(plat::vidcell(12, 40), (plat::cell{'m', 15, 1}));
    plat::vidpcopy(0, 3);  // no such page: nothing happens
    plat::vidpcopy(-1, 0);
    EXPECT_EQ(plat::vidcell(12, 40), (plat::cell{'m', 15, 1}));
}

TEST_F(Screen, PaletteChangesShownColourNotCells)
{
    plat::vidcolor(4, 1);
    plat::vidprint("R");
    plat::vidpalette(4, 15);
    plat::vidpalette(1, 7);
    EXPECT_EQ(plat::vidcell(1, 1), (plat::cell{'R', 4, 1}));
    EXPECT_EQ(plat::vidshown(4), 15);
    EXPECT_EQ(plat::vidshown(1), 7);
    EXPECT_EQ(plat::vidshown(2), 2);
    plat::vidpalette(16, 0);  // ignored
    // A colour outside the range leaves entry 3 showing itself.
    plat::vidpalette(3, -1);
    EXPECT_EQ(plat::vidshown(3), 3);
    plat::vidpalreset();
    EXPECT_EQ(plat::vidshown(4), 4);
}

// The changed mark: set by what alters page 0 or the palette, left alone by
// what writes the same cells again or touches only a save page.
TEST_F(Screen, ChangedMarkFollowsWhatReallyChanged)
{
    plat::vidcolor(14, 1);
    plat::vidlocate(5, 5);
    plat::vidprint("same");
    plat::vidpcopy(0, 1);
    plat::vidpalette(4, 12);
    struct step {
        const char* what;
        std::function<void()> op;
        bool changes;
    };
    // The steps run in order on one screen, each starting from what the last one left. The palette
    // reset counts as a change only because entry 4 shows 15 by then, so moving or adding a step
    // can alter later expectations.
    const step steps[] = {
        {"the same text again",
         [] {
             plat::vidlocate(5, 5);
             plat::vidprint("same");
         },
         false},
        {"another text",
         [] {
             plat::vidlocate(5, 5);
             plat::vidprint("diff");
         },
         true},
        {"the same text, another colour",
         [] {
             // The background stays 1, so only the foreground differs from the step before.
             plat::vidcolor(15);
             plat::vidlocate(5, 5);
             plat::vidprint("diff");
         },
         true},
        {"a save page only", [] { plat::vidpcopy(0, 2); }, false},
        {"page 1 back over another page 0", [] { plat::vidpcopy(1, 0); }, true},
        {"page 1 back over itself", [] { plat::vidpcopy(1, 0); }, false},
        {"a palette entry as it is", [] { plat::vidpalette(4, 12); }, false},
        {"a palette entry", [] { plat::vidpalette(4, 15); }, true},
        {"the palette reset", [] { plat::vidpalreset(); }, true},
        {"the palette reset again", [] { plat::vidpalreset(); }, false},
        {"a clear", [] { plat::vidcls(); }, true},
        {"a cursor move and a colour",
         [] {
             plat::vidlocate(9, 9);
             plat::vidcolor(3, 3);
         },
         false},
        {"the last cell as it is, then past it",
         [] {
             const plat::cell c = plat::vidcell(25, 80);
             // The previous step left 3 on 3 current; without the cell's own colours this print
             // would change it.
             plat::vidcolor(c.fg, c.bg);
             plat::vidlocate(25, 80);
             plat::vidprint(std::string(1, static_cast<char>(c.ch)) + "xyz");
         },
         false},
    };
    for (const step& st : steps) {
        // Cleared before each step so that the mark tells of that step alone.
        plat::detail::screen().changed = false;
        st.op();
        EXPECT_EQ(plat::detail::screen().changed, st.changes) << st.what;
    }
}

TEST_F(Screen, ShellLeavesBannerOnClearedGreyScreenWhenHeadless)
{
    plat::vidcolor(14, 1);
    plat::vidprint("old");
    EXPECT_EQ(plat::runshell("TO RETURN TO QMXDESK, TYPE 'EXIT'"), 0);
    // The banner has 33 characters; the 34th checks that a blank follows it.
    EXPECT_EQ(plat::vidtext(1).substr(0, 34), "TO RETURN TO QMXDESK, TYPE 'EXIT' ");
    EXPECT_EQ(plat::vidcell(1, 1), (plat::cell{'T', 7, 0}));
    EXPECT_EQ(plat::vidcell(25, 80), (plat::cell{' ', 7, 0}));
}

}  // namespace
