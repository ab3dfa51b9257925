// The curve of the view and its point crosses.
#pragma once

// The curve from firstpt to lastpt in a physical colour, then its crosses.
void curve(int color);

// A small cross on every shown point when showcross is "YES".
void drawcross(int color);
