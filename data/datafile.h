// Data files: the data set in memory written to and read from a text file
// of code page 437 lines ended by CR LF, laid out as a table for people and
// read back at fixed columns.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// Saves the data set as datadir + datafilename. 0 saved, -1 invalid name,
// -2 the operator kept the existing file, -3 the file could not be written
// (the previous file, if any, is then left as it was).
int savedata();

// The bytes of the data file of the data set in memory under the name
// `name` (line 1 carries it), and the header lines 1..10 as the file has
// them: what a save writes and gives the data set. False when memory ran
// out (out is then of no use).
bool datafiletext(const std::string& name, std::string& out, std::array<std::string, 13>& h);

// Replaces the data set by the file datadir + datafilename. 0 finished
// (loaded, or declined, or not enough memory), -1 invalid name, -2 not found,
// -3 not a data file of the instrument or damaged (memory left as it was).
int loaddata();

// The data file at path (any path, no name rule) read and checked as
// loaddata reads it and put in place of the data set, with no box and no
// question: 0 loaded, -2 not found, -3 not a data file of the instrument,
// damaged or unreadable, -4 not enough memory; why is the message loaddata
// shows for it (the whole path in it), or after 0 a warning, else empty.
// datatitle is left as it was.
int readdatafile(const std::string& path, std::string& why);

// The file name rule of both: a name without "." gets ".DAT"; false when the
// name is not valid (first "." after position 9, longer than 12 characters,
// no base name, "/" or a control character in it).
bool datanamerule(std::string& name);

// datadir + name, with the "/" between them when datadir lacks it.
std::string datapath(const std::string& name);

// What a drift rate of a data set whose abscissa is of kind `kind`
// (abscissakind) is divided by to give its correction per abscissa unit:
// 1000 for time data, whose rates are kept per 1000 units (per second for
// ms data, per ms for us data), 1 for positions and trigger numbers (per
// pulse or trigger). The one rule of the loader, the save, the table and
// the graph.
double driftdivisor(int16_t kind);

// The drift correction of `perunit` (a rate over its divisor) across an
// abscissa difference dx: perunit x dx, and 0 for no drift whatever dx is.
double driftterm(double perunit, double dx);
