// The link settings dialogs: RS-232-C and IEEE-488, each able to hand over to
// the other, with the instrument's micro-switch patterns.
#pragma once
#include <string>

void commrs232();
void comieee488();

// The ten-character micro-switch patterns of the current settings.
std::string rsswitches();
std::string ieeeswitches();
