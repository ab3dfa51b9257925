// The key help: the keys of each screen, for the box F1 shows over it
// (showkeyhelp in ui/toolkit.h).
#pragma once
#include <string>
#include <vector>

// The lines of the help of a topic (the dialogs' common keys for a topic it
// does not know), for the box and its tests.
std::vector<std::string> keyhelptext(const std::string& topic);
