// The "Save/Load data" dialog: the file mask, data folder and file
// name fields, the save and load buttons, and the full-screen folder listing.
#pragma once
#include <string>

void transfertdata();

// The listing's mask test: the file mask matched without regard to
// case, "*.*" also matching names without a dot as it always did.
bool maskmatch(const std::string& mask, const char* name);

// The file mask as it is kept when the focus leaves its field
// ("DATA" -> "DATA.*", ".DAT" -> "*.DAT", "ABCDEFGHIJ.T" -> "ABCDEFGH.T").
std::string normalmask(const std::string& mask);
