// The serial devices an operator may pick for a COM port: the stable names a
// USB adapter gets (/dev/serial/by-id), ttyUSB*, ttyACM* and the ttyS* that
// have a UART, each with whether this user may open it, and why not.
#pragma once
#include <string>
#include <vector>

namespace plat {

enum serialkind { serstable = 1, serusb = 2, seracm = 3, seruart = 4 };

struct serialdevice {
    std::string path;  // as found: folder + "/" + name
    serialkind kind;
    std::string target;  // for a stable name, the device it leads to ("ttyUSB0"); else empty
    bool usable;         // read and write allowed for this user
    std::string group;   // the device's group when that group would allow it and the user is not in it
};

// Every candidate in the folders (blank-separated, in that order): in a
// folder named by-id or by-path every entry that leads to a character
// device, elsewhere the character devices named ttyUSB*, ttyACM* and ttyS*
// (a ttyS only with a UART behind it), each folder's sorted by name.
// A folder that is missing or cannot be read adds nothing.
std::vector<serialdevice> listserial(const std::string& folders);

}  // namespace plat
