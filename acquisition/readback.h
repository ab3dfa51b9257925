// Abscissae of a coming run, the read-back of its data into the temporary
// file and the decoding of that file into the data set.
#pragma once
#include <cstdint>
#include <string_view>

void fillcorx();
void readdatablk();
void readdataimd();
void decodedata();

// Bytes the data arrays may take: the MEMORY line of the settings when it is
// above 0, else MemAvailable of /proc/meminfo.
double memoryfree();

// Bytes one point of the data set takes in memory with the channels of
// chanmode: its abscissa, and per channel the values and the marker.
double pointbytes();

// Points per channel a run can hold in modes 1 to 5 (rows 1..5201).
constexpr int32_t maxpoints = 5201;

// The temporary file of a run (tmpfilename in the current folder). tmpcreate
// removes whatever carries the name (a planted link is never followed) and
// creates the file afresh; it faults when it cannot. tmpwrite appends the
// bytes as they are, tmpclose writes out what is buffered and closes (a
// fault when the writing failed); both do nothing when no file is open.
void tmpcreate();
void tmpwrite(std::string_view bytes);
void tmpclose();
bool tmpisopen();
