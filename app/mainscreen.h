// The main screen: title, status panel, menu, and the idle loop that reads
// the keys and follows the instrument's trigger source mode.
#pragma once

// Runs the main screen until the operator leaves through Exit.
void mainscreen();

// Drawing from one of its three entry points: 1 the whole screen, 4 the
// status panel and the menu, 6 the menu alone.
void drawmain(int from);
