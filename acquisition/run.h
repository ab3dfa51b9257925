// The acquisition run from the operator's Ready to the decoded data.
#pragma once

#include <string>

// The whole run, as the Data Acquisition entry starts it: runacquire, the
// question of runaskagain as long as it is answered YES with runreadagain,
// then runclose.
void runqmx();

// The run up to its decoded data, its window still on the screen: true when
// it reached the read-back (the data set in memory is then the run's,
// datanotsaved set; readcomplete tells whether the instrument's end of data
// arrived, readexpected how many points were due).
bool runacquire();
// "Data incomplete : 43 of 500 points read" (or "... 43 points read" where
// the number due is not known).
std::string incompletetext();
// After a read-back that ended early: the operator asked whether to read the
// data again; true for YES. False at once after a complete read-back.
bool runaskagain();
// The data read again from the instrument, the line opened again first when
// it was lost, and decoded in place of what arrived before.
void runreadagain();
// The result of the read-back in view for a moment, the closing steps and
// the screen as it was before the run. A data set kept incomplete carries
// incompletemark in its title.
void runclose();

// What the title of a data set that is a read-back ended early carries
// after its name, so that it is never taken for a complete one.
inline const std::string incompletemark = " (incomplete)";
