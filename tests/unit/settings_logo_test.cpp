// The start-up logo: its stages, the green frame at the coordinates it is
// drawn with, the fills, and a key that ends the drawing after a stage.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "settings/logo.h"

namespace {

struct Logo : ::testing::Test {
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
    }
    void TearDown() override { plat::grscreen(plat::grtextmode); }
};

TEST_F(Logo, DrawsAllFiveStagesWithoutAKey)
{
    kstlogo();
    EXPECT_EQ(logoskipped, 0);
    ASSERT_EQ(plat::grmode(), plat::grega);
    // The frame: outer and inner lines green, a black gap between them, the
    // inside filled green from (50, 15).
    struct px {
        int x, y, colour;
    };
    for (const px p : {px{300, 8, 2}, px{300, 9, 0}, px{300, 10, 0}, px{300, 11, 2}, px{300, 323, 2},
                       px{300, 320, 2}, px{300, 321, 0}, px{0, 150, 2}, px{1, 150, 0}, px{3, 150, 2},
                       px{630, 150, 2}, px{627, 150, 2}, px{628, 150, 0}, px{50, 15, 2}, px{600, 300, 2},
                       px{0, 0, 0}, px{639, 349, 0}, px{631, 150, 0}, px{300, 324, 0},
                       // The arcs' outermost points with the EGA aspect.
                       px{630, 30, 2}, px{600, 8, 2}, px{30, 322, 2}, px{4, 300, 2},
                       // Emblem outline, band, ring, wing, stripe, letters.
                       px{20, 155, 15}, px{580, 155, 15}, px{300, 18, 15}, px{300, 292, 15}, px{300, 145, 7},
                       px{300, 23, 4}, px{210, 97, 7}, px{300, 210, 4}, px{300, 232, 4}, px{124, 170, 6},
                       px{232, 250, 6}, px{233, 250, 6}})
        EXPECT_EQ(plat::grpixel(p.x, p.y), p.colour) << p.x << "," << p.y;
    if (const char* keep = std::getenv("QMX_LOGO_PNG"))
        plat::grsnapshot(keep);
}

TEST_F(Logo, AKeyDuringAStageEndsTheDrawingAfterIt)
{
    // No key after stage 1; a key during stage 2 is seen after stage 2.
    plat::keyscript({plat::nokey, 'x'});
    kstlogo();
    EXPECT_EQ(logoskipped, -1);
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_FALSE(plat::keywaiting());       // the key was taken
    EXPECT_EQ(plat::grpixel(20, 155), 15);  // stage 2 drawn
    EXPECT_EQ(plat::grpixel(300, 23), 2);   // stage 3 not: the ring is unfilled
    EXPECT_EQ(plat::grpixel(124, 170), 2);  // no letters

    // A key after stage 1 leaves only the frame.
    setdefaults();
    plat::keyscript({'y'});
    kstlogo();
    EXPECT_EQ(logoskipped, -1);
    EXPECT_EQ(plat::grpixel(50, 15), 2);
    EXPECT_EQ(plat::grpixel(20, 155), 2);
}

TEST_F(Logo, AKeyTypedBeforeTheLogoDoesNotSkipIt)
{
    plat::keyscript({'z'});
    plat::keywait(0);  // the key is in the buffer before the logo starts
    kstlogo();
    EXPECT_EQ(logoskipped, 0);
    EXPECT_EQ(plat::grpixel(232, 250), 6);
}

}  // namespace
