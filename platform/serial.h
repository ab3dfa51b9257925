// The serial channel to the instrument on a Linux tty (a real port or a
// pseudo-terminal), opened from the PC-style open text
// "COMn:baud,p,bits,stop,LF,OP1000". One channel at a time.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// Port settings read from an open text.
struct seropts {
    int port = 0;  // n of COMn
    int baud = 0;
    char parity = 0;         // 'N', 'E' or 'O'
    int databits = 0;        // 7 or 8
    int stopbits = 0;        // 1 or 2
    bool lfaftercr = false;  // "LF": a line feed follows every carriage return written
    int openwaitms = 0;      // "OPn": the wait for the control lines at open, ms
};

// Parses an open text; false when it is malformed.
bool serparse(std::string_view opentext, seropts& out);

// Opens `device` with the settings of `opentext`: O_NONBLOCK, then CLOCAL,
// raw, no flow control, exclusive (flock and TIOCEXCL), and a wait of at
// most OPn ms for CTS and DSR. Returns 0, or the program's error number
// (64 malformed open text, 68 port missing, busy or not a tty, 70 not
// permitted, 24 control lines absent, 55 the channel is open already) with
// serreason() telling why in words, for example "permission denied on
// /dev/ttyS0 (is the user in the dialout group?)".
int seropen(std::string_view opentext, const std::string& device);
const std::string& serreason();

bool seropened();

// Writes the bytes (with a line feed after every carriage return when the
// open text asked for it). Waits at most 1000 ms for CTS and DSR where the
// device has these lines (a pseudo-terminal has none: they count as
// present) and at most 1000 ms for room in the output buffer. Returns 0, or
// 24 (device time-out) / 57 (device I/O, e.g. hung up) when the bytes could
// not all be written.
int serwrite(std::string_view bytes);

// Number of characters waiting in the receive buffer; -1 on a fault (the
// channel is closed, or the other end hung up and nothing is left to read).
int sercount();

// Takes up to `max` waiting characters without waiting (may return fewer)
// and appends them to `out`. Returns 0, or 57 when the line hung up.
int serread(std::string& out, int max);

// Waits at most timeout_ms for received characters (or a hang-up, which the
// next sercount() reports). 1 when there is something, 0 on the time-out.
// With settlechars > 0 the line is first given the time it takes to carry
// that many characters (10 bits each at the port's baud rate), so that a
// reply on its way is taken in a few pieces instead of one wake-up per
// character; the time-out still holds.
int serwait(int timeout_ms, int settlechars = 0);

// Characters written but not yet sent by the port (its output queue); 0 on
// a pseudo-terminal whose other end reads at once.
int serunsent();

// Seconds one character takes on the line at the open port's baud rate (10
// bits: start, data, parity and stop); that of 9600 baud when closed.
double serchartime();

// True when the other end hung up (a pseudo-terminal whose master closed);
// looks at the line now.
bool serhungup();

// The descriptor to wait on (-1 when closed).
int serfd();

void serclose();

}  // namespace plat
