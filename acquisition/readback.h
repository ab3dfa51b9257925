// The read-back of a run's data from the instrument into the temporary file.
#pragma once

// The block over the serial line: ENQ, then everything up to the end-of-data
// character 26; ENQ again after 2 s of silence, retrycount of them in all.
// Nothing over IEEE-488.
void readdatablk();
// Immediate mode: one line per request while status word 1 says data ready.
// ESC ends either with what arrived.
void readdataimd();

// Both draw the points read so far, of those expected, in the reading box;
// this draws the final count of the read-back that ended.
void endreading();
