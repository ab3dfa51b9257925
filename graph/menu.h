// The graph screen: its browsing and menu key loops, and the menu bar.
#pragma once

// The graph screen for curvesel; returns when the operator leaves it.
void qmxgraph();

// The menu bar on row 1.
void menugraph();
