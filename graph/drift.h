// The drift correction of the graph: the drift menu bar, the rate measured
// between the markers or between two averages, or typed.
#pragma once
#include <string>

// The drift menu bar on row 1.
void menudrift();

// One drift selection started with the drift menu's key result k (1..10 the
// digits, 11 "+", 12 "-", 13 ESC, 14 "C", 15 "M", 16 "A"); result 1 when the
// drift was set or confirmed and the picture must be rebuilt, else 0.
void driftsel(int& k, int& result);

// The typed rate, started by key result k (1..12); k becomes -2 when the
// entry is cancelled, else the rate is stored in drift.
void inputchar(int& k);

// The rate a text typed in the entry stands for; false when it is not a
// finite number.
bool typedrate(const std::string& entry, double& rate);
