// Trigger source mode: the menu, the sending of the mode to the instrument
// and the mode texts.
#pragma once
#include <cstdint>
#include <string>

std::string texttr(int16_t n);
int16_t comtrs();
void getencodern(int16_t& result);
void menutrs();
