// The instrument's status words: reading and evaluating status words 1 and 2,
// the run error messages, and the pure decoders used by the main screen.
#pragma once
#include <cstdint>
#include <string>

int16_t readstatus1();
int16_t readstatus2();
std::string errorrun(float word, float position);

// Trigger source mode from status word 3: 4 * p1 + 2 * p2 + p3, a non-digit
// counting 0.
int16_t statusmode(const std::string& word3);
