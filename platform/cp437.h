// Code page 437, the character set of the program's screen and files, and its
// Unicode equivalents: one table serves the terminal's output and its input.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The Unicode character shown for code page 437 code c. Code 0 shows as a
// blank; 1..31 and 127 are the PC's glyphs (smileys, arrows, the house).
char32_t cp437unicode(uint8_t c);

// The UTF-8 bytes of cp437unicode(c).
std::string_view cp437utf8(uint8_t c);

// The code page 437 code of a Unicode character, or -1 when it has none.
int cp437fromunicode(char32_t u);

// Whole texts; a character of `utf8` outside code page 437, or a malformed
// byte, becomes '?'.
std::string cp437toutf8(std::string_view cp437);
std::string utf8tocp437(std::string_view utf8);

}  // namespace plat
