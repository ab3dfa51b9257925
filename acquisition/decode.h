// Decoding of a run's temporary file into the data set.
#pragma once

// Reads the temporary file into chana/chanb and their flags, sets pointcount
// (and in modes 6 and 7 the abscissae and lastindex), then removes the file.
void decodedata();
