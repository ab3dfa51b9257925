// The instrument link: opening the serial line or the IEEE-488 device,
// sending commands and reading their replies with time-out and retry.
// The only code that touches the port or the GPIB library.
#pragma once
#include <cstdint>
#include <string>

// Opens the link of kind linktype; 0 on success.
int16_t opencom();

// Closes the serial channel (the GPIB device stays as it is).
void closecom();

// Sends one command; linkerror tells whether the transfer faulted.
void writeqmx(const std::string& command);

// Sends one command and reads its one-line reply.
void readqmx(const std::string& command, std::string& reply);

// Discards what waits in the serial receive buffer.
void clearbufrs();

// Asks the instrument for status word 1; 0 when it answers, -1 when not.
// Also refreshes channelboards.
int16_t testcom();

// Waits at most timeout_ms for the link to have something to read or for a
// key; the run's and the index search's loops call it instead of spinning.
// Returns 1 for a key, 2 for link data, 0 for the time-out.
int waitlinkorkey(int timeout_ms);

// The serial open text of the current settings, "COM1:9600,N,8,1,LF,OP1000".
std::string comopentext();

// The serial port in use and its line settings, "/dev/ttyS0 9600 8N1"
// (device, baud, data bits, parity N/E/O, stop bits).
std::string serialsettings();

// Why the last open, find or transfer of the current link kind failed, in
// words ("permission denied on /dev/ttyS0 (is the user in the dialout
// group?)"); empty after a successful open, and for the kinds without a
// port or device.
std::string linkreason();
