// The fast trigger mode dialog, and the two commands that carry its settings
// to the instrument.
#pragma once
#include <string>

void fastmode();

// "CMS," + repetitions + "," + increment + "," + time reference ("0" for SSY,
// "1" for IFT), numbers in command form.
std::string cmscommand();

// Header line 7 of a run's data set: "CMS," + repetitions, increment and
// time reference + " per.:" + the period in ms + "[ms]" + " Arra." (arr 1) or
// " Not arr."; empty outside fast mode.
std::string fastheaderline(int16_t arr);

// "NBO,0" when a run breaks on overrange ("YES"), else "NBO,1".
std::string nbocommand();

// True when a version reply shows the fast option: after "Vers", the first
// "-" is followed by "F".
bool fastoption(const std::string& version);
