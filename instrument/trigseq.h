// The trigger sequence: its text for the panel, the header and the TRI
// command, and the editing dialog.
#pragma once
#include <string>

std::string texttri();
void menutri();
