// Test support for the graph display: a data set built by hand and the graph
// screen opened on the headless framebuffer, left drawn when the graph waits
// for a key nobody scripted.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace graphtest {

// Headless front end, defaults, the graph's tables, no keys.
void start();

// Points 0..n: abscissa x(i), channel A individual ia(i) and cumulated
// ca(i), channel B their negatives.
void dataset(int n, const std::function<double(int)>& x, const std::function<double(int)>& ia,
             const std::function<double(int)>& ca);

// Opens the graph screen for curvesel `sel` and runs it with the scripted
// keys; returns when the graph waits for a key no one scripted (the picture
// stays drawn) or when it was left. True when it was still open.
bool opengraph(int sel, const std::vector<int>& keys = {});

// Number of pixels of colour c inside the rectangle (corners included).
int countcolor(int c, int x0, int y0, int x1, int y1);

// The framebuffer's pixels, for before/after comparisons.
std::vector<int> pixels();

// Writes the screen as a PNG into $TMPDIR/qmxgraph/ (for a person's look).
void snapshot(const std::string& name);

}  // namespace graphtest
