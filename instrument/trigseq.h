// The trigger sequence: its text for the panel, the header and the TRI
// command, and the editing dialog.
#pragma once
#include <cstdint>
#include <string>

std::string texttri();
void menutri();

// Sums over the subsequences in use (rows 1.. up to the first without
// intervals), in 64 bits: cells of up to eight digits give counts up to
// 2 * 10^9 and spans up to 2 * 10^17, past what an int32 (and, for the span,
// a double's exact integers) holds.
int64_t trigcount();  // number of triggers: sum of the interval counts
int64_t trigspan();   // length of the sequence: sum of count * interval (saturates)
