// The key help: F1 on any screen shows the keys of that screen (helptopic)
// in a box over it, and any key puts the screen back as it was.
#pragma once
#include <string>
#include <vector>

// The help box for helptopic; waits for one key, which it takes, and
// returns it (plat::keyclose tells that the window was closed meanwhile).
int showkeyhelp();

// The lines of the help of a topic (the dialogs' common keys for a topic it
// does not know), for the box and its tests.
std::vector<std::string> keyhelptext(const std::string& topic);
