// Channel and gain: the dialog, the instrument read of gains and channels and
// the status/header texts of the channels.
#pragma once
#include <cstdint>
#include <string>

std::string textcha(int16_t n);
void readgain(float& gaina_out, float& gainb_out);
void comcha();
