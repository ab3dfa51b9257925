// Terminal input: byte strings as terminals send them, and the key codes the
// program must get from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/termkeys.h"

namespace {

using plat::termkeys::decodeall;
using plat::termkeys::decodekey;
using plat::termkeys::needmore;

// Checks the terminal key decoder against a table that pairs raw input bytes with the exact key
// codes expected. The same table is decoded twice: whole, with the final flag set, and byte by
// byte through a pending buffer, so both paths must agree. Further tests pin what happens to
// unfinished sequences, with and without that flag, and to an overlong one.
struct keycase {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

// A hex escape swallows every hex digit after it, so text starting with 0-9 or a-f right after
// \x1b needs a split literal. The NUL case passes its length, 2, because the string would
// otherwise end at the NUL and hold nothing.
const keycase cases[] = {
    {"letters and digits", "aZ9", {'a', 'Z', '9'}},
    {"enter as CR or LF", "\r\n", {13, 13}},
    {"backspace as DEL or BS", "\x7f\x08", {8, 8}},
    {"tab", "\t", {9}},
    {"ctrl-c is a key", "\x03", {3}},
    {"NUL is nothing", std::string("\0a", 2), {'a'}},
    {"shift-tab", "\x1b[Z", {1015}},
    {"arrows CSI", "\x1b[A\x1b[B\x1b[C\x1b[D", {1072, 1080, 1077, 1075}},
    {"arrows SS3", "\x1bOA\x1bOB\x1bOC\x1bOD", {1072, 1080, 1077, 1075}},
    {"arrows with modifiers", "\x1b[1;5A\x1b[1;2D", {1072, 1075}},
    {"home end CSI letter", "\x1b[H\x1b[F", {1071, 1079}},
    {"home end SS3", "\x1bOH\x1bOF", {1071, 1079}},
    {"home end tilde", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {1071, 1079, 1071, 1079}},
    {"insert delete", "\x1b[2~\x1b[3~", {1082, 1083}},
    {"page up down", "\x1b[5~\x1b[6~", {1073, 1081}},
    {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {1059, 1060, 1061, 1062}},
    {"F1-F4 CSI tilde", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {1059, 1060, 1061, 1062}},
    {"F5-F10", "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~", {1063, 1064, 1065, 1066, 1067, 1068}},
    {"F11 F12", "\x1b[23~\x1b[24~", {1133, 1134}},
    {"linux console F1-F5", "\x1b[[A\x1b[[E", {1059, 1063}},
    {"keypad enter", "\x1bOM", {13}},
    {"unknown CSI is dropped whole", "\x1b[99~x\x1b[5;9Xy", {'x', 'y'}},
    {"private replies are dropped", "\x1b[?62;4c\x1b[<0;1;1M", {}},
    {"kitty's graphics reply, late, is dropped", "\x1b_Gi=31;OK\x1b\\x\x1b_Gi=31;EINVAL\ay", {'x', 'y'}},
    {"a kitty reply broken by a key sequence", "\x1b_Gi=31\x1b[A", {1072}},
    {"ESC then an underscore", "\x1b_a", {27, '_', 'a'}},
    {"CSI broken by a control byte", "\x1b[1\x03", {3}},
    {"ESC ESC", "\x1b\x1b", {27, 27}},
    {"ESC then a letter", "\x1bx", {27, 'x'}},
    {"ESC before a sequence", "\x1b\x1b[A", {27, 1072}},
    {"UTF-8 of code page 437", "\xc3\xa9\xc3\x84\xe2\x95\x90\xc2\xb5", {0x82, 0x8E, 0xCD, 0xE6}},
    {"UTF-8 outside code page 437", "\xe2\x82\xac!", {'!'}},
    {"glyphs of control codes are not keys", "\xe2\x86\x90\xe2\x99\xa5\xe2\x8c\x82", {}},
    {"malformed UTF-8", "\xff\xc0\xaf\x80\xe0\x80\x80z", {'z'}},
    {"surrogate in UTF-8", "\xed\xa0\x80q", {'q'}},
};

TEST(Termkeys, DecodesCompleteInput)
{
    for (const auto& c : cases)
        EXPECT_EQ(decodeall(c.bytes, true), c.keys) << c.name;
}

TEST(Termkeys, SameKeysWhenBytesComeOneAtATime)
{
    // A terminal may deliver a sequence in pieces; only the ESC delay ends one.
    for (const auto& c : cases) {
        // Holds the bytes not yet consumed. For ESC [ A the first two bytes yield no key and stay
        // here; the A completes 1072 and all three are erased.
        std::string pending;
        std::vector<int> got;
        for (char b : c.bytes) {
            pending += b;
            size_t rest = 0;
            for (int k : decodeall(pending, false, &rest))
                got.push_back(k);
            // Only the consumed bytes go: dropping fewer would decode a key twice, dropping more
            // would lose the start of a sequence.
            pending.erase(0, rest);
        }
        // Flushes what is still waiting, such as the last ESC of "ESC ESC", which becomes 27 only
        // once no more input is expected.
        for (int k : decodeall(pending, true))
            got.push_back(k);
        EXPECT_EQ(got, c.keys) << c.name;
    }
}

TEST(Termkeys, UnfinishedSequencesWaitThenGiveEscape)
{
    // The kitty entry ends in an ESC that may be the first half of the closing ESC \, and the last
    // entry has two bytes of a three-byte character.
    const char* prefixes[] = {"\x1b", "\x1b[", "\x1b[1;", "\x1bO", "\x1b[[", "\x1b_Gi=31;OK\x1b", "\xe2\x95"};
    for (const char* p : prefixes)
        EXPECT_EQ(decodekey(p, false).key, needmore) << p;
    EXPECT_EQ(decodekey("\x1b", true).key, 27);
    EXPECT_EQ(decodeall("\x1b[", true), (std::vector<int>{27, '['}));
    EXPECT_EQ(decodeall("\x1bO", true), (std::vector<int>{27, 'O'}));
    EXPECT_EQ(decodeall("\x1b_", true), (std::vector<int>{27, '_'}));  // Alt-_
    // Unlike a cut-off escape sequence, a cut-off UTF-8 character gives no keys at all.
    EXPECT_EQ(decodeall("\xe2\x95", true), std::vector<int>{});
    size_t rest = 0;
    EXPECT_EQ(decodeall("a\x1b[", false, &rest), std::vector<int>{'a'});
    // The 'a' is consumed; ESC [ stays with the caller for the next call.
    EXPECT_EQ(rest, 1u);
}

TEST(Termkeys, EndlessParametersAreCutOff)
{
    std::string noise = "\x1b[" + std::string(100, '1') + "~k";
    const auto keys = decodeall(noise, true);
    // Fatal on purpose, since back() on an empty vector is undefined.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.back(), 'k');
    // Leftover digits may come through as keys, but no 27 may.
    for (int k : keys)
        EXPECT_TRUE(k == '1' || k == '~' || k == 'k') << k;
}

}  // namespace
