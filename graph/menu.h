// The way into and through the graph: the "Data display" dialog, the graph
// screen with its browsing and menu key loops, the menu bar and the key
// reading shared by every key loop of the graph.
#pragma once
#include <string_view>

// The "Data display" dialog of the main menu.
void maingraph();

// The graph screen for curvesel; returns when the operator leaves it.
void qmxgraph();

// The menu bar on row 1.
void menugraph();

// Waits for a key and returns its 1-based position in `allowed` (code page
// 437 key letters: ENTER "\x87", ESC "~", arrows "\xc1\xc2\xae\xaf", PgUp
// "\xd0", PgDn "\xd2"); other keys are ignored. Keys typed ahead are dropped
// unless `keeptyped`: the characters of a typed entry are all kept.
int choiceinmenu(std::string_view allowed, bool keeptyped = false);

// The arrow acceleration of one two-character key with scan code `scan`
// arriving at timer t: arrowstep 1, or 2 more (at most 100) when the same
// key came within repeatwindow.
void keyrepeat(int scan, double t);

// Between the colour and the black-and-white display, switching the screen.
void bwswitch();

// The graphics screen of graphmode with its palette and text rows; false
// when it cannot be shown.
bool graphscreenon();
