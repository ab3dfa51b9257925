// The memory the data set may take: the budget of the settings or of the
// system, what one point costs, and the rows a sequence-driven run can hold.
#pragma once
#include <cstdint>

// Bytes the data arrays may take: the MEMORY line of the settings when it is
// above 0, else MemAvailable of /proc/meminfo.
double memoryfree();

// Bytes one point of the data set takes in memory with the channels of
// chanmode: its abscissa, and per channel the values and the marker.
double pointbytes();

// Points per channel a run can hold in modes 1 to 5 (rows 1..5201).
constexpr int32_t maxpoints = 5201;
