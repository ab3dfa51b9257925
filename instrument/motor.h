// The motor dialog.
#pragma once

// page is nonzero when the main menu opens the dialog: the screen is then
// kept in page 1, else (over the run or another dialog, which keep theirs
// there) in page 2.
void commot(int page);
