// The KESTRAVO logo: a rounded green double frame, the emblem (a kestrel in
// flight inside an oval ring, a band for the name, speed stripes below), the
// name in block letters and a line of small lettering, all drawn with the
// platform's arcs, lines, fills and vector commands on the 640 x 350 screen.
#include "settings/logo.h"

#include <cmath>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "ui/toolkit.h"

namespace {

constexpr double pi = 3.141592653589793;

// The emblem's oval ring: centre, outer and inner radii (pixels).
constexpr int ovalx = 300, ovaly = 155;
constexpr double outerrx = 280, outerry = 137, innerrx = 264, innerry = 126;

// The name in block letters 40 pixels high, outlined and filled; each text
// starts and ends at the letter's bottom-left corner.
const char* const nameletters[] = {
    "U40 R8 D16 E16 R10 G20 F20 L10 H16 D16 L8 BM+4,-20 P6,6 BM-4,+20",    // K
    "U40 R30 D8 L22 D8 R16 D8 L16 D8 R22 D8 L30 BM+4,-20 P6,6 BM-4,+20",   // E
    "R30 U24 L22 U8 R22 U8 L30 D24 R22 D8 L22 D8 BM+4,-36 P6,6 BM-4,+36",  // S
    "BR12 U32 L12 U8 R32 D8 L12 D32 L8 BL12 BM+16,-20 P6,6 BM-16,+20",     // T
    "U40 R24 F6 D10 G6 M+8,+18 L8 M-6,-16 L10 D16 L8 BM+8,-32 R14 D8 L14 U8 "
    "BM-8,+32 BM+4,-36 P6,6 BM-4,+36",  // R
    "M+14,-40 R6 M+14,+40 L8 M-4,-12 L10 M-4,+12 L8 BM+14,-20 R6 M-3,-10 M-3,+10 "
    "BM-14,+20 BM+17,-36 P6,6 BM-17,+36",                                             // A
    "BU40 R8 M+9,+30 M+9,-30 R8 M-13,+40 L8 M-13,-40 BD40 BM+12,-14 P6,6 BM-12,+14",  // V
};
constexpr int namewidth[] = {34, 30, 30, 32, 32, 34, 34, 34};  // the last is the O
constexpr int namegap = 14;

// "INSTRUMENTS" in strokes 14 pixels high; each letter moves on to the next.
const char* const smallletters = "NU14 BR6 "                           // I
                                 "U14 M+10,+14 U14 BD14 BR4 "          // N
                                 "R10 U7 L10 U7 R10 BD14 BR4 "         // S
                                 "BR5 U14 NL5 R5 BD14 BR4 "            // T
                                 "U14 R8 F2 D3 G2 L8 BR6 M+4,+7 BR4 "  // R
                                 "BU14 D12 F2 R6 E2 U12 BD14 BR4 "     // U
                                 "U14 F5 E5 D14 BR4 "                  // M
                                 "NR10 U7 NR7 U7 R10 BD14 BR4 "        // E
                                 "U14 M+10,+14 U14 BD14 BR4 "          // N
                                 "BR5 U14 NL5 R5 BD14 BR4 "            // T
                                 "R10 U7 L10 U7 R10 BD14 BR4";         // S

// How long a stage shown waits for a key. Drawn at full speed the logo is
// whole within a few milliseconds, before a key pressed as it appears can
// arrive; so paced, it builds up in a sixth of a second, and such a key ends
// it before the rest is drawn and sent to the terminal.
constexpr int stagewait_ms = 40;

// True when a key was waiting: it is taken and the logo ends here. A key
// typed while the stage was drawn ends it before it is shown.
bool logokey()
{
    if (!plat::keywaiting())
        plat::keywait(stagewait_ms);  // shows the stage drawn so far
    if (plat::keyget() == plat::nokey)
        return false;
    logoskipped = -1;
    return true;
}

// Half the width of the inner oval at pixel row y.
double innerhalf(int y)
{
    const double t = (y - ovaly) / innerry;
    return innerrx * std::sqrt(std::max(0.0, 1 - t * t));
}

void logoborder()
{
    const int c = 2;
    const int cx[4] = {600, 30, 30, 600}, cy[4] = {30, 30, 300, 300};
    for (int q = 0; q < 4; ++q)
        for (double r : {30.0, 26.0})
            plat::grcircle(cx[q], cy[q], r, c, q * pi / 2, (q + 1) * pi / 2);
    plat::grline(30, 8, 600, 8, c);
    plat::grline(30, 323, 600, 323, c);
    plat::grline(30, 11, 600, 11, c);
    plat::grline(30, 320, 600, 320, c);
    plat::grline(0, 30, 0, 300, c);
    plat::grline(630, 30, 630, 300, c);
    plat::grline(3, 30, 3, 300, c);
    plat::grline(627, 30, 627, 300, c);
    plat::grpaint(50, 15, c, c);
}

void logoemblem()
{
    const int c = 15;
    plat::grcircle(ovalx, ovaly, outerrx, c, 0, 2 * pi, outerry / outerrx);
    plat::grcircle(ovalx, ovaly, innerrx, c, 0, 2 * pi, innerry / innerrx);
    // The name's band, reaching a little into the ring so that it closes.
    for (int y : {138, 202}) {
        const double h = innerhalf(y) + 2;
        plat::grline(std::floor(ovalx - h), y, std::ceil(ovalx + h), y, c);
    }
    // The kestrel: head, body, and the two wings with their feathered edge.
    plat::grcircle(300, 100, 12, c);
    plat::grdraw("C15 BM290,110 M310,110 M310,128 M300,136 M290,128 M290,110");
    plat::grdraw("BM290,118 M120,58 M160,92 M175,86 M205,106 M220,100 M255,120 M290,128");
    plat::grdraw("BM310,118 M480,58 M440,92 M425,86 M395,106 M380,100 M345,120 M310,128");
    // Three speed stripes under the band, shorter towards the bottom.
    for (int i = 0; i < 3; ++i)
        plat::grbox(140 + 30 * i, 207 + 11 * i, 460 - 30 * i, 213 + 11 * i, c);
}

void logofills()
{
    const int b = 15;
    plat::grpaint(300, 170, 7, b);  // the band
    plat::grpaint(210, 97, 7, b);   // the wings
    plat::grpaint(390, 97, 7, b);
    plat::grpaint(300, 23, 4, b);   // the ring
    plat::grpaint(300, 100, 4, b);  // head and body
    plat::grpaint(300, 120, 4, b);
    for (int i = 0; i < 3; ++i)
        plat::grpaint(300, 210 + 11 * i, 4, b);
}

void logoname()
{
    int x = 120;
    for (int i = 0; i < 7; ++i) {
        plat::grdraw("S4 C6 BM" + std::to_string(x) + ",188");
        plat::grdraw(nameletters[i]);
        x += namewidth[i] + namegap;
    }
    // The O: two ovals and the ring between them filled.
    const int ox = x + 17, oy = 188 - 20;
    plat::grcircle(ox, oy, 20, 6, 0, 2 * pi, 20.0 / 17.0);
    plat::grcircle(ox, oy, 12, 6, 0, 2 * pi, 12.0 / 9.0);
    plat::grpaint(ox - 13, oy, 6, 6);
}

void logoline()
{
    // Twice, a pixel apart, for strokes two pixels wide.
    for (int x : {232, 233}) {
        plat::grdraw("S4 C6 BM" + std::to_string(x) + ",257");
        plat::grdraw(smallletters);
    }
}

}  // namespace

void kstlogo()
{
    procname = "kstlogo";
    if (plat::grscreen(plat::grega) != 0)
        fault(errillegal);
    clearinkey();
    logoborder();
    if (logokey())
        return;
    logoemblem();
    if (logokey())
        return;
    logofills();
    if (logokey())
        return;
    logoname();
    if (logokey())
        return;
    logoline();
}
