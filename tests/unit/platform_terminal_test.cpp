// The terminal front end on a real pseudo-terminal standing in for the
// operator's terminal: raw mode and its restoration, keys typed into the
// terminal, the ESC delay, waits on another descriptor, output counted,
// resizing. Standard input and output are the pty's slave while a check runs;
// results are compared only after they are put back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/clock.h"
#include "platform/frontend.h"
#include "platform/frontend_impl.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

// Everything the slave side has written so far, read from the master.
std::string drain(int master)
{
    std::string got;
    char buf[8192];
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
    }
    return got;
}

struct Onpty : ::testing::Test {
    int master = -1, slave = -1, savedin = -1, savedout = -1;
    void SetUp() override
    {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        fcntl(master, F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        savedin = dup(0);
        savedout = dup(1);
        dup2(slave, 0);
        dup2(slave, 1);
        plat::keydiscard();
    }
    void putback()
    {
        if (savedin < 0)
            return;
        plat::frontstop();
        dup2(savedin, 0);
        dup2(savedout, 1);
        close(savedin);
        close(savedout);
        savedin = savedout = -1;
    }
    void TearDown() override
    {
        putback();
        close(master);
        close(slave);
        plat::frontstart(plat::fe_headless);
    }
    void type(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

TEST_F(Onpty, RawWhileRunningAndRestoredAfter)
{
    termios before{};
    tcgetattr(slave, &before);
    const int rc = plat::frontstart(plat::fe_terminal);
    termios during{};
    tcgetattr(slave, &during);
    const plat::frontendkind kind = plat::frontkind();
    plat::vidcolor(14, 1);
    plat::vidcls();
    plat::vidlocate(1, 1);
    plat::vidprint("\xC9\xCD\xBB hello");
    plat::vidbeep();
    plat::frontpresent();
    const long long bytes = plat::frontbytes();
    std::string out = drain(master);
    putback();
    out += drain(master);
    termios after{};
    tcgetattr(slave, &after);

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_EQ(kind, plat::fe_terminal);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_NE(out.find("\x1b[?1049h"), std::string::npos);  // alternate screen
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);    // cursor hidden
    EXPECT_NE(out.find("╔═╗ hello"), std::string::npos);
    EXPECT_NE(out.find('\a'), std::string::npos);
    EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);  // given back
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    EXPECT_GE(bytes, static_cast<long long>(out.find("hello")));
    EXPECT_EQ(plat::frontkind(), plat::fe_headless);
}

TEST_F(Onpty, TypedKeysArriveDecodedAndLoneEscapeAfterItsDelay)
{
    const int rc = plat::frontstart(plat::fe_terminal);
    type("a\x1b[A\x1b[Z\r\x7f\xc3\xa9");
    std::vector<int> keys;
    while (keys.size() < 6 && plat::keywait(2000))
        keys.push_back(plat::keyget());
    type("\x1b");
    const double t0 = plat::monotime();
    const bool gotesc = plat::keywait(2000);
    const double waited = plat::monotime() - t0;
    const int esc = plat::keyget();
    const bool none = plat::keywait(0);
    putback();

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_EQ(keys, (std::vector<int>{'a', 1072, 1015, 13, 8, 0x82}));
    EXPECT_TRUE(gotesc);
    EXPECT_EQ(esc, 27);
    EXPECT_GE(waited, 0.045);  // held back while a sequence could follow
    EXPECT_FALSE(none);
}

TEST_F(Onpty, WaitsOnAnotherDescriptorAndTimesOut)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const int rc = plat::frontstart(plat::fe_terminal);
    const int quiet = plat::waitkeyorfd(p[0], 20);
    ASSERT_EQ(write(p[1], "x", 1), 1);
    const int fd = plat::waitkeyorfd(p[0], 2000);
    type("k");
    char c;
    ASSERT_EQ(read(p[0], &c, 1), 1);
    const int key = plat::waitkeyorfd(p[0], 2000);
    putback();
    close(p[0]);
    close(p[1]);

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_EQ(quiet, 0);
    EXPECT_EQ(fd, 2);
    EXPECT_EQ(key, 1);
}

TEST_F(Onpty, ASmallerTerminalShowsTheMessageUntilItGrows)
{
    const int rc = plat::frontstart(plat::fe_terminal);
    plat::vidcls();
    plat::vidprint("screen text");
    plat::frontpresent();
    drain(master);
    winsize ws{};
    ws.ws_row = 20;
    ws.ws_col = 70;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);  // the test is not in the pty's session: say it ourselves
    plat::keywait(0);
    const std::string small = drain(master);
    ws.ws_row = 30;
    ws.ws_col = 100;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    plat::keywait(0);
    const std::string big = drain(master);
    putback();

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_NE(small.find("QMXDESK needs a terminal of at least 80 x 24 (now 70x20)"), std::string::npos);
    EXPECT_EQ(small.find("screen text"), std::string::npos);
    EXPECT_NE(big.find("screen text"), std::string::npos);
}

// Keys typed while the terminal is too small to show the screen are not
// acted on unseen: they are dropped, and keys work again once it has grown.
TEST_F(Onpty, KeysTypedWhileTooSmallAreDropped)
{
    const int rc = plat::frontstart(plat::fe_terminal);
    plat::frontpresent();
    winsize ws{};
    ws.ws_row = 20;
    ws.ws_col = 70;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    type("x\x1b[A\r");
    const bool whilesmall = plat::keywait(300);
    ws.ws_row = 25;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    const bool aftergrow = plat::keywait(100);
    type("y");
    const bool typed = plat::keywait(2000);
    const int key = plat::keyget();
    putback();

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_FALSE(whilesmall);
    EXPECT_FALSE(aftergrow);
    EXPECT_TRUE(typed);
    EXPECT_EQ(key, 'y');
}

// The graph as symbols still shows on 80 x 20, squeezed: keys work there.
TEST_F(Onpty, KeysOnTheGraphicsScreenOfAShortTerminalAreTaken)
{
    setenv("QMXGRAPHICS", "symbols", 1);
    const int rc = plat::frontstart(plat::fe_terminal);
    const int mode = plat::grscreen(plat::grvga);
    plat::frontpresent();
    winsize ws{};
    ws.ws_row = 20;
    ws.ws_col = 80;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    type("g");
    const bool got = plat::keywait(2000);
    const int key = plat::keyget();
    ws.ws_col = 70;
    ioctl(master, TIOCSWINSZ, &ws);
    raise(SIGWINCH);
    type("h");
    const bool narrow = plat::keywait(300);
    plat::grscreen(plat::grtextmode);
    putback();
    unsetenv("QMXGRAPHICS");

    ASSERT_EQ(rc, 0) << plat::frontreason();
    ASSERT_EQ(mode, 0);
    EXPECT_TRUE(got);
    EXPECT_EQ(key, 'g');
    EXPECT_FALSE(narrow);
}

// A terminal below 80 x 25 is asked to grow (never to shrink); where it stays
// at 24 rows the program runs with row 25 left out.
TEST_F(Onpty, ASmallTerminalIsAskedToGrowAnd24RowsAreUsed)
{
    const struct {
        unsigned short rows, cols;
        const char* ask;  // nullptr: nothing asked
        int lines;
    } cases[] = {
        {25, 80, nullptr, 25},         {24, 80, "\x1b[8;25;80t", 24}, {24, 132, "\x1b[8;25;132t", 24},
        {20, 70, "\x1b[8;25;80t", 25}, {50, 200, nullptr, 25},
    };
    for (const auto& c : cases) {
        winsize ws{};
        ws.ws_row = c.rows;
        ws.ws_col = c.cols;
        ioctl(master, TIOCSWINSZ, &ws);
        const int rc = plat::frontstart(plat::fe_terminal);
        const int lines = plat::vidlines();
        plat::vidcls();
        plat::vidlocate(24, 1);
        plat::vidprint("row twenty-four");
        plat::frontpresent();
        const std::string out = drain(master);
        plat::frontstop();
        drain(master);

        ASSERT_EQ(rc, 0) << plat::frontreason();
        const std::string size = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        if (c.ask)
            EXPECT_NE(out.find(c.ask), std::string::npos) << size;
        else
            EXPECT_EQ(out.find("\x1b[8;"), std::string::npos) << size;
        EXPECT_EQ(lines, c.lines) << size;
        EXPECT_EQ(out.find("row twenty-four") != std::string::npos, c.rows >= 24 && c.cols >= 80) << size;
    }
}

// The colours reach the terminal as the PC shows them: 24-bit where it has
// it, 256 colours next, else its 16 entries set to the PC's palette while the
// program runs and put back when it ends.
TEST_F(Onpty, ColoursByWhatTheTerminalCanDoAndThePalettePutBack)
{
    const struct {
        const char* term;
        const char* colorterm;
        const char* sgr;  // how light grey on blue is written
        bool palette;
    } cases[] = {
        {"xterm", "truecolor", "38;2;170;170;170;48;2;0;0;170m", false},
        {"xterm-256color", nullptr, "38;5;248;48;5;19m", false},
        {"xterm", nullptr, "37;44m", true},
        {"linux", nullptr, "37;44m", false},
    };
    const std::string oldterm = getenv("TERM") ? getenv("TERM") : "";
    const std::string oldct = getenv("COLORTERM") ? getenv("COLORTERM") : "";
    struct seen {
        int rc;
        std::string during, after;
    };
    std::vector<seen> got;
    for (const auto& c : cases) {
        setenv("TERM", c.term, 1);
        if (c.colorterm)
            setenv("COLORTERM", c.colorterm, 1);
        else
            unsetenv("COLORTERM");
        seen g;
        g.rc = plat::frontstart(plat::fe_terminal);
        plat::vidcolor(7, 1);
        plat::vidcls();
        plat::vidprint("grey on blue");
        plat::frontpresent();
        g.during = drain(master);
        plat::frontstop();
        g.after = drain(master);
        got.push_back(g);
    }
    setenv("TERM", oldterm.c_str(), 1);
    if (oldct.empty())
        unsetenv("COLORTERM");
    else
        setenv("COLORTERM", oldct.c_str(), 1);
    putback();

    for (size_t i = 0; i < got.size(); ++i) {
        const auto& c = cases[i];
        const auto& g = got[i];
        ASSERT_EQ(g.rc, 0) << c.term;
        EXPECT_NE(g.during.find(c.sgr), std::string::npos) << c.term;
        const size_t osc4 = g.during.find("\x1b]4;");
        EXPECT_EQ(osc4 != std::string::npos && g.during.find(";1;rgb:aa/00/00;", osc4) != std::string::npos,
                  c.palette)
            << c.term;
        EXPECT_EQ(g.after.find("\x1b]104\x1b\\") != std::string::npos, c.palette) << c.term;
    }
}

TEST_F(Onpty, AnUnchangedScreenIsNotRenderedAgain)
{
    const int rc = plat::frontstart(plat::fe_terminal);
    plat::vidcls();
    plat::vidprint("drawn");
    plat::frontpresent();
    drain(master);
    // A cell changed behind the verbs' back carries no mark: presenting must
    // not even look at the page.
    plat::detail::screen().pages[0][100].ch = 'Q';
    plat::frontpresent();
    plat::keywait(0);
    const std::string unmarked = drain(master);
    plat::vidlocate(1, 1);
    plat::vidprint("XYZZY");
    plat::frontpresent();
    const std::string marked = drain(master);
    putback();

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_EQ(unmarked, "");
    EXPECT_NE(marked.find("XYZZY"), std::string::npos);
    EXPECT_NE(marked.find('Q'), std::string::npos);  // caught up with the next change
}

// Reads the master side while the program writes, for output beyond what
// the pty holds (a picture): upto() is what came before a mark the test
// writes after it.
struct masterreader {
    int fd;
    std::mutex m;
    std::condition_variable cv;
    std::string got;
    std::atomic<bool> done{false};
    std::thread t;
    explicit masterreader(int master) : fd(master), t([this] { loop(); }) {}
    ~masterreader()
    {
        done = true;
        t.join();
    }
    void loop()
    {
        char buf[16384];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) {
                std::lock_guard<std::mutex> l(m);
                got.append(buf, static_cast<size_t>(n));
                cv.notify_all();
            }
        }
    }
    std::string upto()
    {
        static int marks = 0;
        const std::string mark = "\x1b[9" + std::to_string(++marks) + "~";
        EXPECT_EQ(write(STDOUT_FILENO, mark.data(), mark.size()), ssize_t(mark.size()));
        std::unique_lock<std::mutex> l(m);
        const bool came =
            cv.wait_for(l, std::chrono::seconds(20), [&] { return got.find(mark) != std::string::npos; });
        EXPECT_TRUE(came) << "the output never ended";
        const size_t at = got.find(mark);
        if (at == std::string::npos)
            return std::exchange(got, std::string());
        std::string before = got.substr(0, at);
        got.erase(0, at + mark.size());
        return before;
    }
};

// The width and height of the first sixel picture in `out`, 0 x 0 for none.
std::pair<int, int> sixelsize(const std::string& out)
{
    const size_t at = out.find("\x1bP0;1;0q\"1;1;");
    if (at == std::string::npos)
        return {0, 0};
    int w = 0, h = 0;
    std::sscanf(out.c_str() + at + 13, "%d;%d", &w, &h);
    return {w, h};
}

void setsize(int fd, unsigned short rows, unsigned short cols, unsigned short xpx, unsigned short ypx)
{
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    ws.ws_xpixel = xpx;
    ws.ws_ypixel = ypx;
    ioctl(fd, TIOCSWINSZ, &ws);
}

// What a terminal says of its cells is believed only within reason: a cell
// beyond 64 x 128 pixels (by CSI 16 t or the window's pixels) is no
// terminal's and the picture falls back to symbols; a big plausible one
// scales the picture four times at most.
TEST_F(Onpty, AbsurdCellSizesFallBackToSymbolsAndThePictureIsBounded)
{
    const struct {
        const char* name;
        unsigned short rows, cols, xpx, ypx;  // the window (pixels 0: not told)
        const char* answer;                   // to the queries, DA1 with sixel last
        int w, h;                             // the sixel picture; 0 x 0: symbols
    } cases[] = {
        {"16t 1000 x 1000", 25, 80, 0, 0, "\x1b[6;1000;1000t\x1b[?62;4c", 0, 0},
        {"16t 10^6", 25, 80, 0, 0, "\x1b[6;1000000;1000000t\x1b[?62;4c", 0, 0},
        {"16t 20 digits", 25, 80, 0, 0, "\x1b[6;99999999999999999999;99999999999999999999t\x1b[?62;4c", 0, 0},
        {"window 65535 px", 25, 80, 65535, 65535, "\x1b[?62;4c", 0, 0},
        {"window 65535 px, 16t sane", 25, 80, 65535, 65535, "\x1b[6;16;8t\x1b[?62;4c", 512, 384},
        {"64 x 128 on 200 x 60", 60, 200, 12800, 7680, "\x1b[?62;4c", 2560, 1920},
        {"8 x 16 by the window", 25, 80, 640, 400, "\x1b[?62;4c", 512, 384},
    };
    unsetenv("QMXGRAPHICS");
    unsetenv("TMUX");
    const std::string oldterm = getenv("TERM") ? getenv("TERM") : "";
    setenv("TERM", "xterm", 1);
    masterreader r(master);
    for (const auto& c : cases) {
        setsize(master, c.rows, c.cols, c.xpx, c.ypx);
        const int rc = plat::frontstart(plat::fe_terminal);
        type(c.answer);  // waiting when the first picture asks
        plat::grscreen(plat::grvga);
        plat::grline(0, 0, 639, 479, 14);
        plat::frontpresent();
        const std::string out = r.upto();
        plat::grscreen(plat::grtextmode);
        plat::frontstop();
        r.upto();

        ASSERT_EQ(rc, 0) << plat::frontreason();
        const auto [w, h] = sixelsize(out);
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        if (c.w == 0) {
            EXPECT_NE(out.find("\xf0\x9f\xac"), std::string::npos) << c.name;  // sextants drawn
        }
        EXPECT_LT(out.size(), 4u << 20) << c.name;
    }
    setenv("TERM", oldterm.c_str(), 1);
}

// The cell is measured again after a resize (a font change resizes too):
// from the window's pixels, or by asking the terminal again when only its
// answer told; the next picture has the new size.
TEST_F(Onpty, AResizeWithAnotherCellSizeSizesTheNextPicture)
{
    const std::string oldterm = getenv("TERM") ? getenv("TERM") : "";
    setenv("TERM", "xterm", 1);
    unsetenv("TMUX");
    struct seen {
        std::pair<int, int> before, after;
    };
    seen bywindow, byanswer;
    masterreader r(master);

    setenv("QMXGRAPHICS", "sixel", 1);
    setsize(master, 25, 80, 640, 400);  // 8 x 16
    int rc = plat::frontstart(plat::fe_terminal);
    plat::grscreen(plat::grvga);
    plat::frontpresent();
    bywindow.before = sixelsize(r.upto());
    setsize(master, 25, 80, 1600, 1000);  // 20 x 40: a bigger font, cells unchanged
    raise(SIGWINCH);
    plat::frontpresent();
    bywindow.after = sixelsize(r.upto());
    plat::grscreen(plat::grtextmode);
    plat::frontstop();
    r.upto();
    ASSERT_EQ(rc, 0) << plat::frontreason();

    unsetenv("QMXGRAPHICS");
    setsize(master, 25, 80, 0, 0);
    rc = plat::frontstart(plat::fe_terminal);
    type("\x1b[6;16;8t\x1b[?62;4c");
    plat::grscreen(plat::grvga);
    plat::frontpresent();
    byanswer.before = sixelsize(r.upto());
    type("\x1b[6;40;20t\x1b[?62;4c");  // the answers to the next queries
    raise(SIGWINCH);
    plat::frontpresent();
    const std::string again = r.upto();
    byanswer.after = sixelsize(again);
    const bool keysleft = plat::keywaiting();
    plat::grscreen(plat::grtextmode);
    plat::frontstop();
    r.upto();
    setenv("TERM", oldterm.c_str(), 1);

    ASSERT_EQ(rc, 0) << plat::frontreason();
    EXPECT_EQ(bywindow.before, std::make_pair(512, 384));
    EXPECT_EQ(bywindow.after, std::make_pair(1280, 960));
    EXPECT_EQ(byanswer.before, std::make_pair(512, 384));
    EXPECT_NE(again.find("\x1b[16t"), std::string::npos);  // asked again
    EXPECT_EQ(byanswer.after, std::make_pair(1280, 960));
    EXPECT_FALSE(keysleft);  // the answers were taken as answers, not keys
}

// Bytes this process has read so far (its rchar), less what reading
// /proc/self/io itself took.
long long bytesread()
{
    static long long own = 0;
    char buf[512];
    const int fd = open("/proc/self/io", O_RDONLY);
    if (fd < 0)
        return -1;
    const ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0)
        return -1;
    buf[n] = 0;
    long long rchar = -1;
    if (std::sscanf(buf, "rchar: %lld", &rchar) != 1)
        return -1;
    rchar -= own;  // counted before this read's own bytes
    own += n;
    return rchar;
}

// A paste far beyond the key buffer: the buffer keeps its first keys up to
// its bound, the rest is read and dropped, and typing works again after.
TEST_F(Onpty, AHugePasteIsReadToItsEndAndBoundedInTheKeyBuffer)
{
    const int rc = plat::frontstart(plat::fe_terminal);
    const std::string paste(2u << 20, 'z');
    // The pty hands bytes over in its own time: the paste is all read once
    // this process has read that many bytes more.
    const long long before = bytesread();
    size_t sent = 0;
    const double deadline = plat::monotime() + 20;
    while (bytesread() - before < static_cast<long long>(paste.size()) && plat::monotime() < deadline) {
        const ssize_t n = write(master, paste.data() + sent, std::min<size_t>(65536, paste.size() - sent));
        if (n > 0)
            sent += static_cast<size_t>(n);
        plat::keywaiting();  // reads what came
        pollfd p{slave, POLLIN, 0};
        poll(&p, 1, 10);
    }
    const size_t held = plat::detail::keybuffer().size();
    plat::keydiscard();
    type("q");
    const bool typed = plat::keywait(2000);
    const int key = plat::keyget();
    const bool more = plat::keywait(100);
    putback();

    ASSERT_EQ(rc, 0) << plat::frontreason();
    ASSERT_GE(before, 0) << "no /proc/self/io";
    EXPECT_EQ(sent, paste.size());
    EXPECT_EQ(held, plat::detail::keybuffermax);
    EXPECT_TRUE(typed);
    EXPECT_EQ(key, 'q');  // nothing of the paste was left in the terminal
    EXPECT_FALSE(more);
}

TEST(Frontstart, NeedsATerminalAndHasNoWindowYet)
{
    std::fflush(stdout);
    const int savedin = dup(0);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    const int term = plat::frontstart(plat::fe_terminal);
    const std::string reason = plat::frontreason();
    const int autokind = plat::frontstart(plat::fe_auto);
    dup2(savedin, 0);
    close(savedin);
    close(null);
    EXPECT_NE(term, 0);
    EXPECT_NE(reason.find("terminal"), std::string::npos);
    EXPECT_NE(autokind, 0);
    EXPECT_EQ(plat::frontkind(), plat::fe_headless);
    EXPECT_NE(plat::frontstart(plat::fe_window), 0);
    EXPECT_FALSE(plat::frontreason().empty());
}

}  // namespace
