// How a terminal is made to show the PC's sixteen colours exactly: 24-bit
// colour where it has it, else the nearest entries of the 256-colour
// palette, else its own 16 palette entries set to the PC's colours for as
// long as the program runs.
#pragma once
#include <cstdint>
#include <string>

namespace plat::detail {

enum colourdepth {
    depth16 = 0,   // SGR 30..37/90..97 and 40..47/100..107 on a palette set with OSC 4
    depth256 = 1,  // SGR 38;5;n / 48;5;n, n from the colour cube and the grey ramp
    depth24 = 2,   // SGR 38;2;r;g;b / 48;2;r;g;b
};

// The sixteen colours as a VGA shows them, 0xRRGGBB, by PC colour number.
extern const uint32_t pcrgb[16];

// The ANSI colour number (0..15) that shows PC colour `pc` (PC 1 blue is
// ANSI 4, PC 4 red ANSI 1; 8..15 the bright ones).
int ansiofpc(int pc);

// The entry 16..255 of the standard 256-colour palette nearest to PC colour
// `pc`, or to any 0xRRGGBB (entries 0..15 are the terminal's own and are
// never used).
int nearest256(int pc);
int nearest256rgb(uint32_t rgb);

// The ANSI colour number (0..15) of the PC colour nearest to 0xRRGGBB.
int nearestansi(uint32_t rgb);

// What an SGR colour parameter says for 0xRRGGBB at `depth`: the 0xRRGGBB
// itself, the nearest entry 16..255, or the nearest ANSI number. Searching
// costs a scan of the 240 entries: map a palette once, not at every cell.
long sgrcolour(uint32_t rgb, colourdepth depth);
// Appends the parameters of a foreground (or, `back`, a background) colour
// of that value: 38;2;r;g;b, 38;5;n, 30..37 or 90..97 (48, 40, 100).
void sgrparams(long value, colourdepth depth, bool back, std::string& out);

// The red, green, blue of entry 16..255 of the standard 256-colour palette.
uint32_t rgbof256(int entry);

// What the environment says the terminal can do: COLORTERM truecolor or
// 24bit, then the terminfo entry of TERM (RGB or Tc, colors), then a TERM
// name with 256color in it.
colourdepth terminaldepth();

// Whether the 16-entry palette is set with OSC 4 on this terminal (not on
// the Linux console, whose palette is the PC's already and which knows
// another sequence).
bool setspalette();

// OSC 4 setting the terminal's entries 0..15 to the PC's colours, and
// OSC 104 putting every entry back as the terminal had it.
std::string paletteset();
constexpr char paletteputback[] = "\x1b]104\x1b\\";

}  // namespace plat::detail
