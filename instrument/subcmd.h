// Sub-commands (internal short circuits, break on overrange) and the offset
// adjustment.
#pragma once
#include <string>

void comisc(int page);
void comadj();
std::string textisc();
