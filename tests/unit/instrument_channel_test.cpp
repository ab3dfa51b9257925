// The channel and gain dialog and the channel texts against the simulator on
// a pseudo-terminal: the commands it received, in order, and the screen.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "instrument/channel.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/sim.h"
#include "tests/support/simfixture.h"
#include "tests/support/testclock.h"
#include "ui/toolkit.h"

namespace {

using simh::cmds;
using simh::operator+;

class Channel : public simh::simtest {
  protected:
    // Sets the instrument up behind the program's back, then starts counting.
    void prepare(const cmds& setup)
    {
        const size_t before = simh::received(s).size();
        for (const auto& c : setup)
            writeqmx(c);
        EXPECT_TRUE(simh::waitreceived(s, before + setup.size()));
        mark = simh::received(s).size();
    }
};

const cmds readback = {"STB,4", "RGA,A", "RGA,B"};

TEST_F(Channel, EveryChangeIsSentAtOnce)
{
    prepare({"CHA,*", "SGA,A,10", "SGA,B,1"});
    // TAB to gain A, Up (10 -> 20), TAB to gain B, Down (1 stays 1), ENTER.
    plat::keyscript({keytab, keyup, keytab, keydown, keyenter});
    comcha();
    const cmds both20 = {"CHA,*", "SGA,A,20", "SGA,B,1"};
    EXPECT_EQ(sent(), (readback + cmds{"CHA,*", "SGA,A,10", "SGA,B,1"} + both20 + both20 + both20 + both20));
    EXPECT_EQ(chanmode, 3);
    EXPECT_EQ(gaina, 20);
    EXPECT_EQ(gainb, 1);
    EXPECT_NE(simh::ctl(s, "state").find("gains=20,1"), std::string::npos);
}

TEST_F(Channel, EscapeAndCancelSendTheEntrySettingsBack)
{
    prepare({"CHA,*", "SGA,A,1000", "SGA,B,1"});
    // Channel field Down: 3 -> 1 (only A), then ESC.
    plat::keyscript({keydown, keyesc});
    comcha();
    EXPECT_EQ(sent(), (readback + cmds{"CHA,A", "SGA,A,1000", "CHA,*", "SGA,A,1000", "SGA,B,1"}));
    EXPECT_EQ(chanmode, 3);

    // Gain A at 1000: Up keeps 1000; then "< Cancel >" (SHIFT-TAB from the
    // channel field) puts the entry values back too.
    prepare({});
    plat::keyscript({keytab, keyup, keyshifttab, keyshifttab, keyenter});
    comcha();
    const cmds entry = {"CHA,*", "SGA,A,1000", "SGA,B,1"};
    EXPECT_EQ(sent(), readback + entry + entry + entry + entry + entry);
    EXPECT_EQ(gaina, 1000);
}

TEST_F(Channel, OneChannelModeIgnoresTheOtherGain)
{
    prepare({"CHA,A", "SGA,A,5"});
    // Gain B field: Up does nothing; gain A field: Down 5 -> 2.
    plat::keyscript({keytab, keytab, keyup, keyshifttab, keydown, keyenter});
    comcha();
    const cmds a5 = {"CHA,A", "SGA,A,5"}, a2 = {"CHA,A", "SGA,A,2"};
    EXPECT_EQ(sent(), (cmds{"STB,4", "RGA,A"} + a5 + a5 + a5 + a5 + a2 + a2));
    EXPECT_EQ(chanmode, 1);
    EXPECT_EQ(gaina, 2);

    // The channel field with a single board: arrows do nothing, settings still go.
    prepare({});
    channelboards = 1;
    plat::keyscript({keyup, keydown, keyesc});
    comcha();
    EXPECT_EQ(sent(), (cmds{"STB,4", "RGA,A"} + a2 + a2 + a2));
    EXPECT_EQ(chanmode, 1);
}

TEST_F(Channel, TheDialogOnScreen)
{
    prepare({"CHA,B", "SGA,B,50"});
    const std::string before = plat::vidtext(14);
    // SHIFT-TAB from the channel field reaches "< Cancel >"; TAB from there
    // comes back to the channel field. The script then runs dry and the
    // headless front end ends the dialog where it stands.
    plat::keyscript({keyshifttab});
    EXPECT_THROW(comcha(), plat::starved);
    EXPECT_EQ(at(11, 33, 24), "Channel and gain setting");
    EXPECT_EQ(at(14, 32, 17), "active channel : ");
    EXPECT_EQ(at(14, 49, 7), "     B ");
    EXPECT_EQ(at(16, 49, 4), " Off");
    EXPECT_EQ(at(17, 49, 4), "  50");
    EXPECT_EQ(plat::vidcell(14, 58).ch, 18);
    EXPECT_EQ(plat::vidcell(19, 49), (plat::cell{'<', 7, 0}));  // Cancel focused
    EXPECT_EQ(plat::vidcell(19, 33), (plat::cell{'<', 8, 7}));  // OK neither focused nor on a field
    EXPECT_EQ(plat::vidcell(14, 49).fg, 8);

    restorescreen(1);
    plat::keyscript({keyshifttab, keytab});
    EXPECT_THROW(comcha(), plat::starved);
    EXPECT_EQ(plat::vidcell(14, 49), (plat::cell{' ', 7, 0}));   // channel field focused
    EXPECT_EQ(plat::vidcell(19, 33), (plat::cell{'<', 15, 7}));  // OK bright while on a field
    restorescreen(1);

    // A normal ending gives the screen back as it was.
    plat::keyscript({keyesc});
    comcha();
    EXPECT_EQ(plat::vidtext(14), before);
}

TEST_F(Channel, NoLinkNoDialog)
{
    prepare({});
    linkstate = 2;
    gaina = 7;
    plat::keywhen("Can not access QMX7300", {' '});
    comcha();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(gaina, 7);
    EXPECT_EQ(sent(), (cmds{}));

    // A line that hangs up fails the status read: the same message.
    simh::connectserial(s);
    ASSERT_EQ(linkstate, 0);
    ASSERT_EQ(simh::ctl(s, "hangup").substr(0, 2), "OK");
    plat::keywhen("Can not access QMX7300", {' '});
    comcha();
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(gaina, 7);
    EXPECT_EQ(linkstate, 2);
}

TEST_F(Channel, SilentInstrumentNoDialog)
{
    prepare({});
    ASSERT_EQ(simh::ctl(s, "fault silence on").substr(0, 2), "OK");
    testclock::on skipped;  // the simulator is silent from here on
    retrycount = 1;
    gaina = 7;
    comcha();  // no key: neither a message nor the dialog
    EXPECT_EQ(chanmode, 0);
    EXPECT_EQ(gaina, 7);
    linkstate = 2;  // the panel's text from the answer that did not come
    EXPECT_EQ(textcha(0), "Channel A : OFF  -  Channel B : OFF" + std::string(20, ' '));
}

TEST_F(Channel, TextsReadTheInstrumentWhileTheLinkIsUp)
{
    prepare({"CHA,*", "SGA,A,10", "SGA,B,10"});
    gaina = gainb = 1;
    chanmode = 1;
    EXPECT_EQ(textcha(0), "Channel A : gain = 10    -  Channel B : gain = 10      ");
    EXPECT_EQ(chanmode, 3);
    EXPECT_EQ(gaina, 10);
    // Drift texts do not talk to the instrument.
    EXPECT_EQ(textcha(3), "Drift =  0 * 10-8 Vs/s");
    EXPECT_EQ(sent(), readback);

    prepare({"CHA,B"});
    EXPECT_EQ(textcha(1), std::string("Channel A : OFF") + std::string(20, ' '));
    EXPECT_EQ(textcha(2), std::string("Channel B : gain = 10    ") + std::string(10, ' '));
    EXPECT_EQ(sent(), (cmds{"STB,4", "RGA,B", "STB,4", "RGA,B"}));
}

}  // namespace
