// Encoder index search, the motor and the trigger counter.
#pragma once

void comind();
void commot(int page);
void comrct();
