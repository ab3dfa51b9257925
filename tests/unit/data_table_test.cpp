// The table view and the printed listing: the line layout with the drift
// taken off, the header as shown, paging, and printing through real print
// commands (a recording script, commands that fail, stop reading or never
// read) on the headless front end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/globals.h"
#include "data/table.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "ui/toolkit.h"

namespace {

// Points 0..n at 10 ms steps; A: individual 100 + i, B: -i, cumulated sums.
void makedata(int32_t n)
{
    resizedata(n);
    pointcount = static_cast<float>(n);
    for (int32_t i = 1; i <= n; ++i) {
        abscissa[i] = 10.0 * i;
        chana[i] = {0, 100.0 + i, chana[i - 1][2] + 100.0 + i};
        chanb[i] = {0, -1.0 * i, chanb[i - 1][2] - i};
    }
    header[1] = "QMX7300 :   12-24-2026   01:00:00";
    header[2] = std::string(header[1].size(), '=');
    header[3] = "Channel A : gain = 1               ";
    header[4] = "Channel B : gain = 10              ";
    header[5] = "Timer \xE6s";  // code page 437 mu
    header[6] = "Trigger : +,0/2,10";
    header[7] = "";
}

// The line the listing must hold, written with printf.
std::string pointline(int i, double x, double va, double ca, char fa, double vb, double cb, char fb)
{
    char buf[200];
    std::snprintf(buf, sizeof buf, "%5d) %10.0f   %12.0f   %12.0f%c  %12.0f   %12.0f%c", i, x, va, ca, fa, vb,
                  cb, fb);
    return buf;
}

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool onscreen(const std::string& text)
{
    for (int r = 1; r <= plat::screenrows; ++r)
        if (plat::vidtext(r).find(text) != std::string::npos)
            return true;
    return false;
}

struct Table : ::testing::Test {
    scratch::folder tmp{"table"};
    const std::string dir = tmp.string();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        plat::keydiscard();
        setdefaults();
    }
    void TearDown() override { plat::keydiscard(); }
    // An executable script in the test's folder.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }
    // Runs the table view with the keys; it ends with its screen drawn when
    // the keys run out.
    void view(const std::vector<int>& keys)
    {
        plat::keyscript(keys);
        EXPECT_THROW(showdata(), plat::starved);
    }
};

TEST_F(Table, PointLinesTakeTheDriftOffAndDropChannelsThatAreOff)
{
    makedata(2);
    flaga[2] = '!';
    drift[1] = 1000;  // per 1000 ms: 1 per ms
    drift[2] = -500;
    // Point 0 is never corrected; point 2 loses 10 ms of drift individually
    // and 20 ms cumulated.
    EXPECT_EQ(datatext(0, true, true, false), pointline(0, 0, 0, 0, ' ', 0, 0, ' '));
    EXPECT_EQ(datatext(2, true, true, false),
              pointline(2, 20, 102 - 10, 203 - 20, '!', -2 + 5, -3 + 10, ' '));
    // A off: B's columns follow the time column; on paper B off leaves a blank.
    EXPECT_EQ(datatext(1, false, true, false),
              pointline(1, 10, 0, 0, ' ', -1 + 5, -1 + 5, ' ').substr(0, 17) +
                  pointline(1, 10, 0, 0, ' ', -1 + 5, -1 + 5, ' ').substr(48));
    EXPECT_EQ(datatext(1, true, false, true), pointline(1, 10, 91, 91, ' ', 0, 0, ' ').substr(0, 48) + " ");
    // Position data: the rate is per pulse.
    abscissakind = 2;
    EXPECT_EQ(datatext(1, true, false, false).substr(17),
              pointline(1, 10, 101 - 10000, 101 - 10000, ' ', 0, 0, ' ').substr(17, 31));
    // Too wide for its column: written whole after "%".
    abscissakind = 1;
    drift = {0, 0, 0};
    chana[1][1] = 1.0e13;
    EXPECT_EQ(datatext(1, true, false, false).substr(17, 18), "   %10000000000000");
    // A channel never acquired keeps short arrays: its values read as 0.
    abscissa.resize(501, 0);
    chana.resize(501);
    flaga.resize(501, ' ');
    abscissa[400] = 4000;
    chana[400] = {0, 7, 9};
    pointcount = 500;
    EXPECT_EQ(datatext(400, true, true, false), pointline(400, 4000, 7, 9, ' ', 0, 0, ' '));
    // A count past the points held never takes the view or the listing there.
    pointcount = 1e12f;
    EXPECT_EQ(tablelast(), 500);
}

TEST_F(Table, HeaderLinesAsShown)
{
    header[1] = std::string(78, 'a');
    header[2] = std::string(79, 'b');
    EXPECT_EQ(headertext(1), header[1]);
    EXPECT_EQ(headertext(2), std::string(76, 'b') + "..");
    EXPECT_EQ(headercols(8, true, true, false), header[8]);
    EXPECT_EQ(headercols(8, false, true, false), "             time          val B          cum B");
    EXPECT_EQ(headercols(9, true, false, true), "            [ ms]      [10-8 Vs]      [10-8 Vs] ");
    EXPECT_EQ(headercols(10, true, true, false), " ");
}

TEST_F(Table, ViewShowsHeaderPageAndButtons)
{
    makedata(3);
    header[4] = "Channel B : OFF";
    drift[1] = 2500;
    view({});
    EXPECT_EQ(plat::vidtext(2).substr(1, 33), header[1]);
    EXPECT_EQ(plat::vidtext(4).substr(1, 50), "Channel A : gain = 1              Drift =  2500 * ");
    EXPECT_EQ(plat::vidtext(5).substr(1, 16), "Channel B : OFF ");
    EXPECT_EQ(plat::vidtext(6).substr(1, 9), "Timer \xE6s ");
    EXPECT_EQ(plat::vidtext(9).substr(1, 48), "             time          val A          cum A ");
    EXPECT_EQ(plat::vidtext(12).substr(1, 48), pointline(0, 0, 0, 0, ' ', 0, 0, ' ').substr(0, 48));
    EXPECT_EQ(plat::vidtext(15).substr(1, 48),
              pointline(3, 30, 103 - 25, 306 - 75, ' ', 0, 0, ' ').substr(0, 48));
    EXPECT_EQ(plat::vidtext(16), "\xBA" + std::string(78, ' ') + "\xBA");
    EXPECT_EQ(plat::vidtext(24).substr(5, 35), "< Print >         .. \x18 \x19 pgup pgdn ");
    EXPECT_EQ(plat::vidtext(24).substr(65, 8), "< Exit >");
    // "< Exit >" has the focus; TAB moves it to "< Print >".
    EXPECT_EQ(plat::vidcell(24, 67).bg, 8);
    EXPECT_EQ(plat::vidcell(24, 7).bg, 7);
    EXPECT_EQ(plat::vidcell(24, 8).fg, 15);
    view({keytab});
    EXPECT_EQ(plat::vidcell(24, 67).bg, 7);
    EXPECT_EQ(plat::vidcell(24, 7).bg, 8);
    EXPECT_EQ(plat::vidcell(24, 69).fg, 15);
}

TEST_F(Table, PagingKeys)
{
    struct row {
        int32_t points;
        std::vector<int> keys;
        int first;  // the index shown on row 12
    };
    const row rows[] = {
        {1, {keydown, keydown, keydown}, 1},
        {1, {keypgdn}, 1},
        {1, {keyup}, 0},
        {30, {keypgdn, keypgdn}, 20},
        {30, {keypgdn, keypgdn, keypgdn, keypgdn}, 30},
        {30, {keypgdn, keypgdn, keypgup}, 10},
        {30, {keydown, keypgup}, 0},
        {30, {keyend}, 20},
        {30, {keyend, keydown, keyhome}, 0},
        {5, {keyend}, 0},
        {30, {keydown, keyleft, 'q', keydown}, 2},
    };
    for (const auto& r : rows) {
        makedata(r.points);
        view(r.keys);
        EXPECT_EQ(std::stoi(plat::vidtext(12).substr(1, 5)), r.first) << r.points << " points";
    }
    // With 1 point: indices 0 and 1, then nine blank rows.
    makedata(1);
    view({});
    EXPECT_EQ(plat::vidtext(13).substr(1, 6), "    1)");
    EXPECT_EQ(plat::vidtext(14).substr(1, 78), std::string(78, ' '));
    EXPECT_EQ(plat::vidtext(22).substr(1, 78), std::string(78, ' '));
}

TEST_F(Table, LeavingAndHeaderChangesThatStay)
{
    makedata(3);
    for (int leavekey : {keyesc, int('x'), int('X'), keyenter}) {
        plat::vidcls();
        plat::vidlocate(1, 1);
        plat::vidprint("main screen");
        savescreen(1);
        plat::keyscript({keydown, leavekey});
        showdata();
        EXPECT_EQ(plat::vidtext(1).substr(0, 11), "main screen") << leavekey;
    }
    // Visited four times, lines 3 and 4 still hold one drift text each.
    const std::string cuta = "Channel A : gain = 1" + std::string(14, ' ');
    EXPECT_EQ(header[3], cuta + "Drift =  0 * 10-8 Vs/s");
    EXPECT_EQ(header[4], "Channel B : gain = 10" + std::string(13, ' ') + "Drift =  0 * 10-8 Vs/s");
    // The unit follows the data set's abscissa, whatever mode is in force now.
    abscissaus = 1;
    trsmode = 1;
    view({});
    EXPECT_EQ(header[9].substr(13, 3), " us");
    abscissakind = 2;
    view({});
    EXPECT_EQ(header[9].substr(13, 3), "pls");
    EXPECT_EQ(header[3], cuta + "Drift =  0 * 10-8 Vs/pls");

    pointcount = 0;
    plat::keywhen("No data", {'x'});
    showdata();
    EXPECT_TRUE(plat::keyscriptdone());
}

TEST_F(Table, PrintedListingIsUtf8OrRawBytes)
{
    makedata(2);
    flagb[1] = '!';
    drift[2] = 100;
    const std::string rec = script("rec.sh", "cat > \"$1\"");
    const std::string head8 = header[8], head9 = header[9];
    const std::vector<std::string> points = {
        pointline(0, 0, 0, 0, ' ', 0, 0, ' '),
        pointline(1, 10, 101, 101, ' ', -1 - 1, -1 - 1, '!'),
        pointline(2, 20, 102, 203, ' ', -2 - 1, -3 - 2, ' '),
    };
    for (bool raw : {false, true}) {
        printercmd = (raw ? "RAW  " : "") + rec + "  " + dir + "/out ";
        // Through the table view: P prints, " Data Printed " waits for a key.
        plat::keyscript({'p'});
        plat::keywhen(" Data Printed ", {'x'});
        view({});
        const char* eol = raw ? "\r\n" : "\n";
        std::string want = header[1] + eol + header[2] + eol + header[3] + eol + header[4] + eol +
                           (raw ? "Timer \xE6s" : "Timer \xC2\xB5s") + eol + header[6] + eol + eol + head8 +
                           eol + head9 + eol + " " + eol;
        for (const auto& p : points)
            want += p + eol;
        EXPECT_EQ(slurp(dir + "/out"), want) << (raw ? "raw" : "utf-8");
        EXPECT_TRUE(plat::keyscriptdone());
        EXPECT_EQ(plat::vidtext(12).substr(1, 6), "    0)");  // the table is back
    }
    // Channel A off: B follows the time column, paper and screen alike.
    header[3] = "Channel A : OFF";
    printercmd = rec + " " + dir + "/out";
    plat::keywhen(" Data Printed ", {'x'});
    printdata(1);
    const std::string out = slurp(dir + "/out");
    EXPECT_NE(out.find("\n             time          val B          cum B\n"), std::string::npos);
    EXPECT_NE(out.find("\n" + points[1].substr(0, 17) + points[1].substr(48) + "\n"), std::string::npos);
}

TEST_F(Table, PrintingStopsAtEsc)
{
    makedata(3);
    const std::string rec = script("rec.sh", "cat > \"$1\"");
    printercmd = rec + " " + dir + "/out";
    // ESC after the first line: that line is printed, no completion box.
    plat::keyscript({keyesc});
    printdata(1);
    EXPECT_EQ(slurp(dir + "/out"), header[1] + "\n");
    EXPECT_TRUE(plat::keyscriptdone());
    EXPECT_FALSE(onscreen("Printing Data"));
    EXPECT_EQ(linkerror, 0);
}

TEST_F(Table, PrinterFailuresAreShownNeverAsPrinted)
{
    makedata(3);
    struct row {
        std::string command;
        int32_t points;
        std::string message;
    };
    const std::string jam = script("jam.sh", "cat > /dev/null\necho 'jam.sh: paper jam' >&2\nexit 3");
    const std::string quiet = script("quiet.sh", "cat > /dev/null\nexit 2");
    const row rows[] = {
        {"/nonexistent/qmxlp -d x", 3, "Data not printed : /nonexistent/qmxlp: No such file or directory"},
        {"   ", 3, "Data not printed : no print command"},
        {jam, 3, "Data not printed : jam.sh: paper jam"},
        {quiet, 3, "Data not printed : " + quiet + ": exit status 2"},
        {"true", 3, "Data not printed : true: closed its input early"},
        {"head -c 10", 5200, "Data not printed : head: closed its input early"},
        {"sleep 30", 5200, "Data not printed : sleep: does not read its input"},
    };
    printerwait = 300;
    for (const auto& r : rows) {
        makedata(r.points);
        printercmd = r.command;
        // A " Data Printed " box would wait for a key that never comes.
        plat::keywhen(r.message.substr(0, 69), {'x'});
        printdata(1);
        EXPECT_TRUE(plat::keyscriptdone()) << r.command;
        EXPECT_EQ(linkerror, 1) << r.command;
    }
    // ESC while a printer does not read: no wait for the stall limit, and
    // what it never read is not printed.
    printerwait = 60000;
    makedata(5200);
    printercmd = "sleep 1";
    plat::keywhen("Printing Data", {keyesc});
    plat::keywhen("Data not printed : sleep: closed its input early", {'x'});
    printdata(1);
    EXPECT_TRUE(plat::keyscriptdone());
}

}  // namespace
