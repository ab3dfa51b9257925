// The graphics adapter of the graph: its mode, the colour and black-and-white
// colour sets, and the graphics screen switched on in them.
#pragma once

// Chooses the graphics adapter mode and fills the colour, palette and step
// tables (and the average formats); once, at start-up.
void initgraph();

// The colour set (colorbase 16), the colour map, the palette, the step
// mantissas and the average formats of initgraph, with no screen switched.
void graphtables();

// The graphics screen of graphmode with its palette and text rows; false
// when it cannot be shown.
bool graphscreenon();

// Between the colour and the black-and-white display, switching the screen.
void bwswitch();
