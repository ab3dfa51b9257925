// The table view of the data set and its printed listing: one line per
// point, the values corrected for the drift of their channel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The table view over the whole screen; "< Print >" prints the listing.
void showdata();

// Prints the listing through the PRINTER command. page 1 saves the screen to
// page 1, anything else to page 2.
void printdata(int page);

// ---- the lines both of them write ----

// Channel ch (1 = A, 2 = B) belongs to the data set: its header line (3 or
// 4) does not say "OFF".
bool tablechannelon(int ch);

// Characters 14-16 of header line 9 from the kind of abscissa: " ms", " us"
// in fast mode, "pls" for positions and trigger numbers.
void tableunit();

// Header line n (1..7): whole up to 78 characters, else its first 76 and "..".
std::string headertext(int n);

// Header line n (8..10) cut to the columns shown: characters 1-17, 18-47
// when A is on, 48-77 when B is on. With `bblank` a switched-off B leaves one
// blank, as on paper.
std::string headercols(int n, bool aon, bool bon, bool bblank);

// The line of point i: "#####) ##########" (index, abscissa), then for A
// "   ############   ############" and its marker, for B
// "  ############   ############" and its marker, each value less the drift
// since the previous point (individual) or since point 0 (cumulated). With
// `bblank` a switched-off B leaves one blank.
std::string datatext(int32_t i, bool aon, bool bon, bool bblank);

// The last point index: pointcount, but never past the points held.
int32_t tablelast();

// The PRINTER line split at blanks into the command's arguments. A first
// word RAW is taken off and asks for the bytes as they are (code page 437,
// CR LF) instead of UTF-8 with LF.
std::vector<std::string> printerargs(const std::string& line, bool& raw);
