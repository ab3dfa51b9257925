// The line reader of the file seam: every line end it accepts, character 26,
// the cap, and lines that straddle two reads of its 64 KB buffer, checked
// against a plain splitter of the same bytes, through both nextview (the
// line where it lies) and nextline (the copy in f.line).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

struct gotline {
    std::string text;
    bool toolong;
    bool operator==(const gotline& o) const { return text == o.text && toolong == o.toolong; }
};

// The lines of bytes as the reader is meant to give them: CR LF, a lone CR
// or a lone LF ends a line, character 26 ends the file, a last line without
// an end counts when it holds anything, and a line beyond cap keeps cap.
std::vector<gotline> split(const std::string& bytes, size_t cap)
{
    std::vector<gotline> out;
    std::string cur;
    auto push = [&] {
        const bool toolong = cap != 0 && cur.size() > cap;
        out.push_back({toolong ? cur.substr(0, cap) : cur, toolong});
        cur.clear();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == 26) {
            if (!cur.empty())
                push();
            return out;
        }
        if (c == '\r' || c == '\n') {
            push();
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        push();
    return out;
}

class Lines : public ::testing::Test {
  protected:
    // The lines the reader gives of bytes, by nextview or by nextline.
    std::vector<gotline> read(const std::string& bytes, size_t cap, bool view)
    {
        const fs::path p = dir / "LINES.TXT";
        std::ofstream(p, std::ios::binary) << bytes;
        int fd = -1;
        EXPECT_EQ(plat::fileopenread(p.string(), false, fd), 0);
        plat::linefile f;
        plat::linesstart(f, fd, cap);
        std::vector<gotline> out;
        std::string_view line;
        while (view ? plat::nextview(f, line) : plat::nextline(f))
            out.push_back({std::string(view ? line : std::string_view(f.line)), f.toolong});
        EXPECT_EQ(f.error, 0);
        plat::fileclose(fd);
        return out;
    }

    void check(const std::string& bytes, size_t cap, const std::string& what)
    {
        const std::vector<gotline> want = split(bytes, cap);
        for (const bool view : {true, false}) {
            const std::vector<gotline> got = read(bytes, cap, view);
            ASSERT_EQ(got.size(), want.size()) << what << (view ? " (view)" : " (copy)");
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_TRUE(got[i] == want[i])
                    << what << (view ? " (view)" : " (copy)") << ", line " << i << ": " << got[i].text.size()
                    << " bytes, want " << want[i].text.size();
        }
    }

    scratch::folder tmp{"lines"};
    const fs::path dir = tmp.path();
};

TEST_F(Lines, EndsMarksAndCap)
{
    const struct {
        const char* bytes;
        size_t cap;
    } cases[] = {
        {"", 0},
        {"one\r\ntwo\rthree\nfour", 0},
        {"\r\n\r\n\n\r", 0},  // empty lines, a CR LF and a lone LF after a lone CR
        {"a\r\x1a"
         "after",
         0},  // character 26 right after a line end
        {"a\x1a"
         "after\r\n",
         0},  // and within a line
        {"\x1a", 0},
        {"tab\there\x01\x19\x1b\r\n", 0},  // control bytes that end nothing stay in the line
        {"12345678\r\n1234567890abcdefg\r\n", 8},
        {"1234567890abcdefghij", 4},  // unended and too long
        {"\x7f\x80\xff\xfe high bytes\n", 0},
    };
    for (const auto& c : cases)
        check(c.bytes, c.cap, std::string("case \"") + c.bytes + "\"");
}

// Lines around the edges of the buffer: a CR as its last byte with the LF in
// the next read, a line that ends exactly at the edge, lines longer than the
// whole buffer, with and without a cap, and many random files.
TEST_F(Lines, LinesAcrossReadsOfTheBuffer)
{
    const size_t edge = 1 << 16;
    for (const size_t before : {edge - 2, edge - 1, edge, edge + 1}) {
        const std::string bytes =
            std::string(before, 'x') + "\r\nnext\r\n" + std::string(3 * edge, 'y') + "\rz";
        for (const size_t cap : {size_t{0}, size_t{512}, edge + 5})
            check(bytes, cap, "a line of " + std::to_string(before) + " bytes, cap " + std::to_string(cap));
    }
    std::mt19937 rng(20260412);
    const char* const ends[] = {"\r\n", "\r", "\n"};
    for (int file = 0; file < 12; ++file) {
        std::string bytes;
        while (bytes.size() < 3 * edge) {
            const size_t n = rng() % 50 == 0 ? rng() % (edge + 100) : rng() % 40;
            for (size_t i = 0; i < n; ++i)
                bytes +=
                    rng() % 30 == 0 ? static_cast<char>(1 + rng() % 8) : static_cast<char>(' ' + rng() % 90);
            bytes += ends[rng() % 3];
        }
        if (file % 3 == 1)
            bytes += "unended";
        if (file % 3 == 2)
            bytes += "\x1a"
                     "beyond";
        for (const size_t cap : {size_t{0}, size_t{16}})
            check(bytes, cap, "random file " + std::to_string(file) + ", cap " + std::to_string(cap));
    }
}

}  // namespace
