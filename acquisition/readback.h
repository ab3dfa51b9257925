// Abscissae of a coming run, the read-back of its data into the temporary
// file and the decoding of that file into the data set.
#pragma once

void fillcorx();
void readdatablk();
void readdataimd();
void decodedata();
