// The link dialogs on the headless screen: the micro-switch patterns, the
// keys of every field, the device name field, Cancel, the hand-over between
// the two dialogs, and OK reopening the link (an instrument on a
// pseudo-terminal, a missing port, a silent line).
#include <gtest/gtest.h>

#include "core/globals.h"
#include "link/dialogs.h"
#include "link/transport.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/testclock.h"
#include "tests/unit/link_fakeinst.h"
#include "ui/toolkit.h"

namespace {

using fakeinst::instrument;
using fakeinst::replies;

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
        closecom();
        for (int i = 1; i <= 4; ++i)
            comportpath[i] = "/dev/qmx-test-no-port" + std::to_string(i);
        color(7, 1);
        clearscreen();
        writeat(22, 1, "under the dialog");
    }
    void TearDown() override { closecom(); }

    // Runs a dialog with the keys; it must stop waiting for one more key,
    // so that the screen shows the state the keys left.
    template <class Dialog> static void upto(Dialog dialog, std::vector<int> keys)
    {
        plat::keyscript(keys);
        EXPECT_THROW(dialog(), plat::starved);
    }
    // Runs a dialog with the keys to its end.
    template <class Dialog> static void through(Dialog dialog, std::vector<int> keys)
    {
        plat::keyscript(keys);
        dialog();
        EXPECT_FALSE(plat::keywaiting()) << "keys left over";
    }
    static std::string at(int row, int col, int n) { return plat::vidtext(row).substr(col - 1, n); }
};

TEST_F(Dialogs, SerialSwitchPatterns)
{
    struct row {
        int16_t baud, bits, stop, parity, xon;
        const char* pattern;
    } rows[] = {
        {9600, 8, 1, 0, 0, "0111000000"}, {300, 7, 2, 1, 1, "0000110100"},  {600, 8, 1, 2, 0, "1001011000"},
        {1200, 7, 1, 0, 0, "0100000000"}, {2000, 7, 1, 0, 0, "1100000000"}, {2400, 7, 1, 0, 0, "0010000000"},
        {4800, 7, 1, 0, 0, "1010000000"},
    };
    for (const row& r : rows) {
        baudrate = r.baud;
        databits = r.bits;
        stopbits = r.stop;
        parity = r.parity;
        xonxoff = r.xon;
        EXPECT_EQ(rsswitches(), r.pattern) << r.baud;
    }
}

TEST_F(Dialogs, BusSwitchPatterns)
{
    struct row {
        int16_t address;
        const char* pattern;
    } rows[] = {
        {5, "1010000010"}, {31, "1111100010"}, {18, "0100100010"}, {0, "0000000010"}, {8, "0001000010"}};
    for (const row& r : rows) {
        gpibaddress = r.address;
        EXPECT_EQ(ieeeswitches(), r.pattern) << r.address;
    }
}

TEST_F(Dialogs, SerialDialogLayout)
{
    upto(commrs232, {});
    EXPECT_EQ(at(6, 22, 17), "RS232-C interface");
    EXPECT_EQ(at(9, 17, 4), "Port");
    EXPECT_EQ(at(14, 17, 8), "X ON/OFF");
    EXPECT_EQ(at(16, 14, 34), "micro-switches (1-10) : 0111000000");
    EXPECT_EQ(at(9, 30, 6), " COM1 ");
    EXPECT_EQ(at(10, 30, 6), " 9600 ");
    EXPECT_EQ(at(11, 30, 4), " 8  ");
    EXPECT_EQ(at(12, 30, 4), " 1  ");
    EXPECT_EQ(at(13, 30, 13), " no parity   ");
    EXPECT_EQ(at(14, 30, 5), " off ");
    EXPECT_EQ(at(18, 13, 36), "< OK >    < IEEE-488 >    < Cancel >");
    EXPECT_EQ(plat::vidcell(9, 45).ch, 18);
    // Focus on the port: (7, 0); the OK button bright white below a focused field.
    EXPECT_EQ(plat::vidcell(9, 31).fg, 7);
    EXPECT_EQ(plat::vidcell(9, 31).bg, 0);
    EXPECT_EQ(plat::vidcell(10, 31).fg, 8);
    EXPECT_EQ(plat::vidcell(18, 15).fg, 15);
    EXPECT_EQ(plat::vidcell(18, 25).fg, 8);

    // On the Cancel button: OK grey, Cancel focused.
    upto(commrs232, {9, 9, 9, 9, 9, 9, 9, 9});
    EXPECT_EQ(plat::vidcell(18, 15).fg, 8);
    EXPECT_EQ(plat::vidcell(18, 41).bg, 0);
}

TEST_F(Dialogs, SerialFieldKeys)
{
    // Port: Up from 1 gives 4, Down from 4 gives 1.
    upto(commrs232, {keyup});
    EXPECT_EQ(comport, 4);
    EXPECT_EQ(at(9, 30, 6), " COM4 ");
    upto(commrs232, {keydown, keydown});
    EXPECT_EQ(comport, 2);

    // Baud rate: stops at 9600 and at 300.
    upto(commrs232, {9, keyup});
    EXPECT_EQ(baudrate, 9600);
    upto(commrs232, {9, keydown, keydown, keydown, keydown, keydown, keydown});
    EXPECT_EQ(baudrate, 300);
    EXPECT_EQ(at(10, 30, 6), "  300 ");
    upto(commrs232, {9, keyup, keyup, keyup});
    EXPECT_EQ(baudrate, 2400);
    baudrate = 2000;  // only from the settings file
    upto(commrs232, {});
    EXPECT_EQ(at(16, 38, 3), "110");
    upto(commrs232, {9, keyup});
    EXPECT_EQ(baudrate, 9600);
    baudrate = 2000;
    upto(commrs232, {9, keydown});
    EXPECT_EQ(baudrate, 300);

    // Data bits, stop bits and X ON/OFF toggle both ways; parity wraps.
    upto(commrs232, {9, 9, keyup, 9, keydown, 9, keydown, 9, keyup});
    EXPECT_EQ(databits, 7);
    EXPECT_EQ(stopbits, 2);
    EXPECT_EQ(parity, 2);
    EXPECT_EQ(xonxoff, 1);
    EXPECT_EQ(at(13, 30, 13), " odd parity  ");
    EXPECT_EQ(at(14, 30, 5), " on  ");
    EXPECT_EQ(at(16, 38, 10), "0000111100");
    upto(commrs232, {9, 9, 9, 9, keyup});
    EXPECT_EQ(parity, 0);

    // Shift-Tab from the first item goes to Cancel; keys on buttons change nothing.
    upto(commrs232, {keyshifttab, keyup, keydown, 'x'});
    EXPECT_EQ(plat::vidcell(18, 41).bg, 0);
    EXPECT_EQ(comport, 2);
}

TEST_F(Dialogs, SerialCancelAndEscapePutTheSettingsBack)
{
    for (std::vector<int> leave : {std::vector<int>{9, 9, 9, keyenter}, std::vector<int>{keyesc}}) {
        std::vector<int> keys = {keyup, 9, keydown, 9, keyup, 9, keyup, 9, keyup, 9, keyup};
        keys.insert(keys.end(), leave.begin(), leave.end());
        through(commrs232, keys);
        EXPECT_EQ(comport, 1);
        EXPECT_EQ(baudrate, 9600);
        EXPECT_EQ(databits, 8);
        EXPECT_EQ(stopbits, 1);
        EXPECT_EQ(parity, 0);
        EXPECT_EQ(xonxoff, 0);
        EXPECT_EQ(at(22, 1, 16), "under the dialog");
        EXPECT_EQ(linkstate, 2);
    }
}

TEST_F(Dialogs, SerialOkOpensAndTestsTheLink)
{
    instrument inst(replies({{"STB,1", "00000000"}, {"STB,2", "00000000"}}));
    comportpath[2] = inst.path();
    serialreadmode = 1;
    // COM2 chosen, ENTER on a field accepts.
    through(commrs232, {keydown, keyenter});
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(readmode, 1);
    EXPECT_EQ(comport, 2);
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"STB,1", "STB,2"}));
    EXPECT_EQ(at(22, 1, 16), "under the dialog");

    // Accepted again through OK: the channel is closed and opened anew.
    through(commrs232, {9, 9, 9, 9, 9, 9, keyenter});
    EXPECT_EQ(linkstate, 0);
    EXPECT_EQ(inst.commands().size(), 4u);
}

TEST_F(Dialogs, SerialOkWithoutAPort)
{
    linkstate = 0;
    upto(commrs232, {keyenter});
    EXPECT_NE(plat::vidtext(12).find("Communication port not open"), std::string::npos);
    EXPECT_NE(plat::vidtext(22).find("no serial port /dev/qmx-test-no-port1"), std::string::npos)
        << plat::vidtext(22);
    through(commrs232, {keyenter, keyenter});
    EXPECT_EQ(linkstate, 2);
    EXPECT_EQ(at(22, 1, 16), "under the dialog");
}

TEST_F(Dialogs, SerialOkWithASilentInstrument)
{
    testclock::on skipped;
    instrument inst(replies({}));
    comportpath[1] = inst.path();
    upto(commrs232, {keyenter});
    EXPECT_NE(plat::vidtext(12).find("Communication with QMX7300 not established"), std::string::npos);
    EXPECT_NE(plat::vidtext(22).find(" " + inst.path() + " 9600 8N1 : no answer from the instrument "),
              std::string::npos)
        << plat::vidtext(22);
    EXPECT_EQ(inst.commands(), (std::vector<std::string>{"STB,1", "STB,1"}));
}

TEST_F(Dialogs, BusDialogLayoutAndFields)
{
    linktype = 2;
    upto(comieee488, {});
    EXPECT_EQ(at(6, 21, 18), "IEEE-488 interface");
    EXPECT_EQ(at(9, 14, 24), "IEEE-488 National Board ");
    EXPECT_EQ(at(11, 14, 35), "Device's name   :    QMX           ");
    EXPECT_EQ(at(12, 14, 25), "Primary address :     1  ");
    EXPECT_EQ(at(13, 14, 24), "Interface code  :     7 ");
    EXPECT_EQ(at(16, 14, 34), "micro-switches (1-10) : 1000000010");
    EXPECT_EQ(at(18, 13, 36), "< OK >    < RS232-C >     < Cancel >");

    // Link type: Down stops at 4, Up at 2.
    upto(comieee488, {keydown, keydown, keydown, keydown});
    EXPECT_EQ(linktype, 4);
    EXPECT_EQ(at(9, 14, 24), "To be defined           ");
    upto(comieee488, {keyup, keyup, keyup, keyup});
    EXPECT_EQ(linktype, 2);

    // Address wraps at 31 and 0, the interface code at 16 and 1.
    gpibaddress = 31;
    upto(comieee488, {9, 9, keyup});
    EXPECT_EQ(gpibaddress, 0);
    upto(comieee488, {9, 9, keydown, keydown, keyup, keydown});
    EXPECT_EQ(gpibaddress, 30);
    gpibaddress = 18;
    upto(comieee488, {});
    EXPECT_EQ(at(16, 38, 10), "0100100010");
    EXPECT_EQ(at(12, 33, 6), "  18  ");
    interfacecode = 16;
    upto(comieee488, {9, 9, 9, keyup});
    EXPECT_EQ(interfacecode, 1);
    upto(comieee488, {9, 9, 9, keydown});
    EXPECT_EQ(interfacecode, 16);
}

TEST_F(Dialogs, DeviceNameField)
{
    linktype = 2;
    // The first character typed replaces the name.
    plat::keyscript({9});
    plat::keytype("DVM");
    upto(comieee488, {});
    EXPECT_EQ(gpibname, "DVM");
    EXPECT_EQ(at(11, 35, 14), "DVM           ");

    // Backspace first, then typing appends.
    gpibname = "QMX";
    upto(comieee488, {9, keybackspace, 'Z'});
    EXPECT_EQ(gpibname, "QMZ");

    // The fifteenth character is ignored.
    gpibname = "QMX";
    plat::keyscript({9});
    plat::keytype("ABCDEFGHIJKLMNO");
    upto(comieee488, {});
    EXPECT_EQ(gpibname, "ABCDEFGHIJKLMN");

    // Keys without a printable character are no part of a name and leave
    // the first-key rule as it was.
    gpibname = "QMX";
    upto(comieee488, {9, 1059, keyleft, keyhome, 1, 'A'});
    EXPECT_EQ(gpibname, "A");

    // A blank is no part of a name: the settings line separates its values by blanks.
    gpibname = "QMX";
    plat::keyscript({9});
    plat::keytype("D V M ");
    upto(comieee488, {});
    EXPECT_EQ(gpibname, "DVM");

    // Typing on another item, or Backspace there, changes nothing.
    gpibname = "QMX";
    upto(comieee488, {'Q', keybackspace, 9, 9, 'x', keybackspace});
    EXPECT_EQ(gpibname, "QMX");
}

TEST_F(Dialogs, AnEmptyDeviceNameKeepsThePreviousOne)
{
    // OK with the name erased: the bus is looked for under the old name.
    linktype = 2;
    gpiblibname = "/nonexistent/libqmxnogpib.so";
    gpibname = "DVM";
    through(comieee488, {9, keybackspace, keybackspace, keybackspace, keyenter, keyenter});
    EXPECT_EQ(gpibname, "DVM");
    // Erased, then handed over and accepted there.
    through(comieee488,
            {9, keybackspace, keybackspace, keybackspace, 9, 9, 9, 9, keyenter, keyenter, keyenter});
    EXPECT_EQ(linktype, 1);
    EXPECT_EQ(gpibname, "DVM");
}

TEST_F(Dialogs, BusCancelPutsItsFourSettingsBack)
{
    linktype = 2;
    plat::keyscript({keydown, 9});
    plat::keytype("NEW");
    through(comieee488, {9, keyup, 9, keyup, keyesc});
    EXPECT_EQ(linktype, 2);
    EXPECT_EQ(gpibname, "QMX");
    EXPECT_EQ(gpibaddress, 1);
    EXPECT_EQ(interfacecode, 7);
    EXPECT_EQ(at(22, 1, 16), "under the dialog");
}

TEST_F(Dialogs, HandOverBetweenTheDialogs)
{
    instrument inst(replies({{"STB,1", "00000000"}, {"STB,2", "00000000"}}));
    comportpath[1] = inst.path();
    ASSERT_EQ(opencom(), 0);
    linkstate = 0;

    // RS-232-C with the baud rate changed, then "< IEEE-488 >", then Cancel:
    // everything as the first dialog found it, the serial link still open
    // and answering, nothing sent.
    through(commrs232, {9, keydown, 9, 9, 9, 9, 9, 9, keyenter, keyshifttab, keyenter});
    EXPECT_EQ(linktype, 1);
    EXPECT_EQ(baudrate, 9600);
    EXPECT_EQ(linkstate, 0);
    EXPECT_TRUE(inst.commands().empty());
    EXPECT_EQ(at(22, 1, 16), "under the dialog");
    std::string reply;
    readqmx("STB,1", reply);
    EXPECT_EQ(reply, "00000000");
    EXPECT_EQ(linkstate, 0);

    // The other way round with ESC, after edits in both dialogs and several
    // hand-overs: the bus settings of the start come back too.
    linktype = 3;
    plat::keyscript({keydown, 9});
    plat::keytype("DVM");
    through(comieee488,
            {9,           keyup,       9,        keyup, 9, 9, keyenter,  // IEEE: edits, "< RS232-C >"
             keydown,     9,           keyup,    9,     9, 9, 9,
             9,           9,           keyenter,            // RS: edits, "< IEEE-488 >"
             keyshifttab, keyshifttab, keyenter, keyesc});  // IEEE, RS, ESC
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_EQ(linktype, 3);
    EXPECT_EQ(gpibname, "QMX");
    EXPECT_EQ(gpibaddress, 1);
    EXPECT_EQ(interfacecode, 7);
    EXPECT_EQ(comport, 1);
    EXPECT_EQ(baudrate, 9600);
    EXPECT_EQ(linkstate, 0);
    linktype = 1;
    readqmx("STB,1", reply);
    EXPECT_EQ(reply, "00000000");
    inst.waitcommands(1);
    const size_t before = inst.commands().size();

    // Back and forth, then the RS-232-C dialog's OK opens the serial link.
    baudrate = 9600;
    std::vector<int> keys;
    for (int i = 0; i < 50; ++i) {
        keys.insert(keys.end(), {keyshifttab, keyshifttab, keyenter});  // IEEE: "< RS232-C >"
        keys.insert(keys.end(), {keyshifttab, keyshifttab, keyenter});  // RS: "< IEEE-488 >"
    }
    keys.insert(keys.end(), {keyshifttab, keyshifttab, keyenter, keyenter});  // to RS, ENTER on the port
    through(comieee488, keys);
    EXPECT_EQ(linktype, 1);
    EXPECT_EQ(linkstate, 0);
    const auto all = inst.commands();
    ASSERT_GE(all.size(), before);
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"STB,1", "STB,2"}));
}

TEST_F(Dialogs, BusOkWithoutADevice)
{
    // "To be defined": nothing opens; the addresses are derived all the same.
    linktype = 2;
    gpiblibname = "/nonexistent/libqmxnogpib.so";
    gpibaddress = 12;
    interfacecode = 3;
    readmode = 0;
    upto(comieee488, {keyenter});
    EXPECT_NE(plat::vidtext(12).find("Communication port not open"), std::string::npos);
    EXPECT_NE(plat::vidtext(22).find("not loaded"), std::string::npos);
    EXPECT_EQ(hpibaddress, 312);
    EXPECT_EQ(readmode, 1);
    linkstate = 0;
    through(comieee488, {keydown, keydown, keyenter, keyenter});
    EXPECT_EQ(linktype, 4);
    EXPECT_EQ(linkstate, 2);
}

}  // namespace
