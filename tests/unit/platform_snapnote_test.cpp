// F12's note on a real pseudo-terminal: a data folder whose name holds bytes
// of 0x80 and above (0x9B alone is a CSI, C2 9B its UTF-8 form) reaches the
// terminal as the UTF-8 of code page 437 characters, never as raw bytes or a
// control. Standard input and output are the pty's slave while a check runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "tests/support/scratch.h"

namespace {

// The code points of a UTF-8 text; false when it is not well-formed.
bool decodeutf8(const std::string& s, std::u32string& out)
{
    for (size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        const int n = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 0;
        if (n == 0 || i + n > s.size())
            return false;
        char32_t u = n == 1 ? b : b & (0x7F >> n);
        for (int k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            u = u << 6 | (c & 0x3F);
        }
        if ((n == 2 && u < 0x80) || (n == 3 && u < 0x800) || (n == 4 && u < 0x10000))
            return false;  // an overlong form
        out += u;
        i += n;
    }
    return true;
}

// What the terminal received after one F12 with the snapshot folder set to
// `folder`, from the note's first letter to the end.
std::string notefor(const std::string& folder)
{
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
        return "openpty failed";
    fcntl(master, F_SETFL, O_NONBLOCK);
    std::fflush(stdout);
    const int savedin = dup(0), savedout = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    plat::keydiscard();

    std::string got;
    auto drain = [&] {
        char buf[8192];
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
    };
    const int rc = plat::frontstart(plat::fe_terminal);
    plat::grsnapfolder(folder);
    drain();
    got.clear();
    [[maybe_unused]] ssize_t w = write(master, "\x1b[24~", 5);  // F12
    // The front end takes F12 itself: the wait ends without a key, the
    // note written by then.
    const double deadline = plat::monotime() + 10;
    while (got.find("Screenshot") == std::string::npos && plat::monotime() < deadline) {
        plat::keywait(50);
        drain();
    }
    plat::frontstop();
    drain();
    dup2(savedin, 0);
    dup2(savedout, 1);
    close(savedin);
    close(savedout);
    close(master);
    close(slave);
    plat::frontstart(plat::fe_headless);
    plat::grsnapfolder(".");
    if (rc != 0)
        return "no terminal front end";
    const size_t at = got.find("Screenshot");
    if (at == std::string::npos)
        return "no note in: " + got;
    // The note ends at the next C0 control: what frontstop writes (CAN,
    // ESC ...). The C1 controls, from 0x80 on, are the ones looked for.
    size_t stop = at;
    while (stop < got.size() && static_cast<unsigned char>(got[stop]) >= 0x20)
        ++stop;
    return got.substr(at, stop - at);
}

TEST(Snapnote, FolderNamesReachTheTerminalAsCodePage437Characters)
{
    namespace fs = std::filesystem;
    const scratch::folder tmp("snapnote");
    const std::string base = tmp.string() + "/";
    struct row {
        std::string name;  // the folder's name under base, raw bytes
        bool made;         // the folder exists, so the picture is written
    };
    const row rows[] = {
        {"a\x9b"
         "31mb",
         true},  // a lone CSI byte
        {"\xc2\x9b"
         "2J",
         true},                      // the CSI in UTF-8
        {"\xc3\xa9t\xe9", true},     // UTF-8 é, then a Latin-1 é
        {"\x9b\x1b[2J\x7f", false},  // never made: the failure names it
    };
    for (const row& r : rows) {
        const std::string folder = base + r.name + "/";
        if (r.made) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        }
        const std::string note = notefor(folder);
        SCOPED_TRACE(note);
        std::u32string chars;
        if (!decodeutf8(note, chars)) {
            ADD_FAILURE() << "not UTF-8";
            continue;
        }
        for (char32_t u : chars)
            EXPECT_FALSE(u < 0x20 || (u >= 0x7F && u <= 0x9F))
                << "a control " << std::hex << static_cast<int>(u);
        // Read back as code page 437, the note names the folder byte for
        // byte (the failure's longer note is cut at its front).
        const std::string back = plat::utf8tocp437(note);
        const std::string head = r.made ? "Screenshot written to " : "Screenshot failed: ";
        EXPECT_EQ(back.substr(0, head.size()), head);
        EXPECT_NE(back.find((r.made ? folder : r.name + "/") + "qmx-"), std::string::npos);
        if (r.made) {
            EXPECT_FALSE(fs::is_empty(folder)) << "no picture written";
        }
    }
}

}  // namespace
