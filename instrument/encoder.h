// Initialisation of the encoder position by its index signal.
#pragma once

void comind();
