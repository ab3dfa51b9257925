// The serial channel to the instrument on a Linux tty (a real port or a
// pseudo-terminal), opened from the PC-style open text
// "COMn:baud,p,bits,stop,LF,OP1000". One channel at a time.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Port settings read from an open text.
struct seropts {
    int port = 0;        // n of COMn
    int baud = 0;
    char parity = 0;     // 'N', 'E' or 'O'
    int databits = 0;    // 7 or 8
    int stopbits = 0;    // 1 or 2
    bool lfaftercr = false;  // "LF": a line feed follows every carriage return written
    int openwaitms = 0;  // "OPn": the wait for the control lines at open, ms
};

// Parses an open text; false when it is malformed.
bool serparse(std::string_view opentext, seropts& out);

// Opens `device` with the settings of `opentext`. Returns 0, or an error
// number (errno style) with serreason() telling why in words, for example
// "permission denied on /dev/ttyS0 (is the user in the dialout group?)".
int seropen(std::string_view opentext, const std::string& device);
const std::string& serreason();

bool seropened();

// Writes the bytes (with a line feed after every carriage return when the
// open text asked for it). Waits at most 1000 ms for CTS and DSR where the
// device has these lines. Returns 0, or an error number when the bytes
// could not all be written.
int serwrite(std::string_view bytes);

// Number of characters waiting in the receive buffer; -1 on a fault.
int sercount();

// Takes up to `max` waiting characters without waiting (may return fewer).
// Returns 0, or an error number.
int serread(std::string& out, int max);

// The descriptor to wait on (-1 when closed).
int serfd();

void serclose();

}  // namespace plat
