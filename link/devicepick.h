// The device picker of the RS-232-C dialog: the serial devices present, each
// with whether the user may open it, one of which becomes the device of a
// COM port (its COMPORTn line in the settings file).
#pragma once
#include <string>

// Opens over the RS-232-C dialog (page 2) on the devices of serialfolders;
// OK or ENTER makes the selected one the device of COM `port` (1..4).
void pickdevice(int port);

// "COM1 = /dev/ttyUSB0" for the port, cut from the left to `width`.
std::string portdevicetext(int port, size_t width);
