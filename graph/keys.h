// The key reading of the graph screen: every key becomes one code page 437
// letter that the graph's key loops look up in a string of the keys they
// take, and a held arrow key moves further at each repeat.
#pragma once
#include <string_view>

// Waits for a key and returns its 1-based position in `allowed` (code page
// 437 key letters: ENTER "\x87", ESC "~", arrows "\xc1\xc2\xae\xaf", PgUp
// "\xd0", PgDn "\xd2"); other keys are ignored. Keys typed ahead are dropped
// unless `keeptyped`: the characters of a typed entry are all kept.
int choiceinmenu(std::string_view allowed, bool keeptyped = false);

// The arrow acceleration of one two-character key with scan code `scan`
// arriving at timer t: arrowstep 1, or 2 more (at most 100) when the same
// key came within repeatwindow.
void keyrepeat(int scan, double t);
