// The line images of the markers and zoom cursors. Each line is put by
// exclusive-or, so putting a line twice at one place removes it again.
#pragma once

// The four line images of the view (initwincur): solid and dashed vertical,
// solid and dashed horizontal, each captured and removed again.
void capturemarkers();

// The vertical line of marker m (0 A, 1 B) in marker mode (mode 0), or of
// zoom cursor m, solid when it is the active one.
void putvertical(int m, int mode);

// The horizontal line of zoom cursor m, solid when it is the active one.
void puthorizontal(int m);

// Puts both marker lines once more by exclusive-or (off when shown, on
// again after), leaving everything else as it is.
void togglemarkerlines();
