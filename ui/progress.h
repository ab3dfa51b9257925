// What a run with no operator (unattended) says on standard error in place of
// the screen: the messages its boxes would show, and the progress of the run
// as lines, or as a bar redrawn in place when standard error is a terminal.
#pragma once
#include <string>

// A message a box would show, on a line of its own as "qmxdesk: text"; the
// last one stays for lastnote().
void unattendednote(const std::string& text);
const std::string& lastnote();

// The run's phase and, in the read-back, the points read of those expected
// and the time left at the rate the lines came so far. Cheap enough for
// every pass of the run's loops: it writes a line when the phase changes and
// at most one a second within it (a bar at most five times a second).
void runprogress();

// A phase the run itself does not pass through a loop for ("opening the
// link", "decoding", "saving"), shown at once.
void progressphase(const std::string& phase);

// Ends a bar on the terminal with its line, before other text follows.
void progressend();

// Seconds as "m:ss", or "h:mm:ss" from an hour on.
std::string clocktext(double s);
