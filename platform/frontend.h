// Start and end of the screen and keyboard: the front end chosen at run time
// (headless for tests; for operators the terminal they started it from, or
// a window when started without one), and the shell hand-over.
#pragma once
#include <string>

#include "platform/keycodes.h"

namespace plat {

enum frontendkind { fe_auto = 0, fe_terminal = 1, fe_window = 2, fe_headless = 3 };

// Starts the front end. fe_auto takes the terminal when standard input and
// output are both a terminal; otherwise it opens the window where DISPLAY or
// WAYLAND_DISPLAY is set and a window can be opened, else the terminal.
// Returns 0, or an error number with frontreason().
int frontstart(frontendkind kind);

// Flushes the screen to the operator (the wait verbs call it themselves).
void frontpresent();

// Ends the front end and gives the terminal back as it was found. Safe to
// call twice and from the fatal error path.
void frontstop();

// The kind running now.
frontendkind frontkind();
// Why frontstart() could not start a front end, or why the window was lost
// (plat::ended with endlost).
const std::string& frontreason();

// plat::ended's signal when no signal ended the program: the window's
// display went away, or another client destroyed the window.
constexpr int endlost = -1;

// Ends the process by `sig` after the program's own orderly end, as the
// shell that waits for it expects (status 128 + sig). SIGQUIT writes no core
// file: the program already ended itself, a core of that helps nobody.
[[noreturn]] void dieofsignal(int sig);

// Runs the user's shell ($SHELL, else /bin/sh) after writing `banner` on a
// cleared screen and waits for it to end: the terminal is handed to it and
// taken back, the window starts it in the user's terminal emulator (keys
// typed into the window meanwhile are dropped). Returns the shell's exit
// status, or -1 when it could not be started.
int runshell(const std::string& banner);

// Bytes written to the terminal so far (for the output-size checks).
long long frontbytes();

// Shows a fault report in the front end itself where it has a place for it
// (the window's message box); a terminal shows nothing here.
void frontalert(const std::string& title, const std::string& text);

// The window was closed by the operator (its close button, the desktop's
// close key): the key keyclose was queued, and this stays true until
// closeanswered() says the program is about to ask its Exit question (a
// keyclose still queued is taken out then).
bool closerequested();
void closeanswered();

// The headless front end for a run with no operator (qmxdesk run): its
// timed waits pass on the clock or end when the link's descriptor is
// readable, since nothing else paces the loops that poll the instrument, and
// each SIGINT or SIGTERM types ESC. The first of them is interruption().
void frontunattended();
int interruption();  // SIGINT or SIGTERM once one came, else 0

}  // namespace plat
