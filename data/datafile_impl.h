// What the save and the load of data files share: the layout's columns and
// bounds, the texts of their boxes and messages, and the names of the files
// in the data folder. Only data/datafile.cpp and data/dataload.cpp use it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace datafileparts {

constexpr int32_t lastpoint = 5200;  // a file holds points 0..5200 at most
constexpr size_t linecap = 512;      // longer lines are not lines of a data file

// Columns (1-based) of a data line. With channel A its block is 19..49;
// channel B's block starts at 50, or at 19 without A.
constexpr size_t colabs = 9, colabsend = 18;
constexpr size_t blockb_witha = 50, blockb_alone = 19;

std::string mid(const std::string& s, size_t pos, size_t n);
bool hasoff(const std::string& line);
// The text put at columns col.. (1-based) of line, padded first when short.
void putat(std::string& line, size_t col, std::string_view text);
// A message that names a path, the path shortened at its start so that the
// whole fits the message box.
std::string pathmessage(const std::string& before, const std::string& path, const std::string& after);
// When datadir holds no file named exactly `name` but one whose name differs
// only in case, that one's name (the first in byte order when several).
void matchcase(std::string& name);
void progressbox(const char* text);
// "File X.DAT saved" / "loaded" and the OK button; waits for a key.
void donebox(const std::string& name, const char* what);
// Why a file step failed, in the words of the boxes.
std::string failreason(int e);

}  // namespace datafileparts
