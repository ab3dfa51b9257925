// The text rows of the graph screen: the first line (file, channel,
// quantity, points), the two scale lines and the drift value.
#pragma once
#include <string>

// Rows 2 and 3 (the view's limits) and the drift value on the last row.
void text();

// Row 1: file, channel, quantity and the number of points shown.
void firsttextline();

// What a kept drift rate (per 1000 abscissa units) is multiplied by to read
// per second: 1000 on fast-mode data in microseconds, else 1 (per second on
// ms data, per pulse on positions and trigger numbers).
double driftpersecond();

// The drift of the plotted channel as the last row shows it, from column 8.
std::string drifttext();

// A value with the scale lines' format: " #########" while the integer part
// has fewer than 10 characters, else "##.#####^^^^".
std::string scalevalue(double v);

// Whether the integer part of v (rounded down, without leading blank) has
// fewer than 10 characters: the switch between plain and exponent formats.
bool shortvalue(double v);

// Writes text on the graph screen in a logical colour.
void gwrite(int row, int col, const std::string& text, int logical);
