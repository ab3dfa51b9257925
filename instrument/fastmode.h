// The fast trigger mode dialog, the limits of its fields, and the two
// commands that carry its settings to the instrument.
#pragma once
#include <cstddef>
#include <string>

void fastmode();

// Digits the dialog takes into its fields: repetitions, period (us) and
// increment (us).
constexpr size_t fastrepdigits = 5, fastperioddigits = 9, fastincdigits = 7;

// True when the repetitions are within the dialog's range, 1 to 65536.
bool fastrepsok(double reps);

// True when the dialog itself could hold and send these settings: whole
// numbers, the repetitions within their range, the period and the increment
// not negative and no larger than their fields' digits give (as the single
// precision values the dialog keeps). Pure: the data file's loader takes a
// file's fast-mode line only when it passes.
bool fastsettingsok(double reps, double period, double increment);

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
