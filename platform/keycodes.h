// The key codes of the program, one list for every front end and dialog: a
// plain key is its character's code (code page 437), an extended key is 1000
// plus the second code the PC's keyboard gave for it (72 for Up, 59 for F1).
#pragma once

namespace plat {

constexpr int keybackspace = 8;
constexpr int keytab = 9;
constexpr int keyenter = 13;
constexpr int keyesc = 27;

// Extended keys: keyextended + the PC's second code.
constexpr int keyextended = 1000;
constexpr int keyshifttab = 1015;
constexpr int keyf1 = 1059;  // F1..F10 are 1059..1068
constexpr int keyf10 = 1068;
constexpr int keyhome = 1071;
constexpr int keyup = 1072;
constexpr int keypgup = 1073;
constexpr int keyleft = 1075;
constexpr int keyright = 1077;
constexpr int keyend = 1079;
constexpr int keydown = 1080;
constexpr int keypgdn = 1081;
constexpr int keyinsert = 1082;
constexpr int keydelete = 1083;
constexpr int keyf11 = 1133;  // F11 and F12 came later, away from F10
constexpr int keyf12 = 1134;

// The operator closed the program's window: no key of the PC's, queued by
// the window front end as if typed; a dialog reading it ends as with ESC.
constexpr int keyclose = 1200;

}  // namespace plat
