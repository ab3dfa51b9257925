// The abscissae of a coming run, computed from the trigger sequence.
#pragma once

// Fills abscissa[0..lastindex] with the times or positions of the triggers
// of modes 1 to 5 and sets lastindex (-1 with "Not enough memory" when the
// points would not fit the budget); modes 6 and 7 leave it to decodedata.
void fillcorx();
