// Start-up and exit of the program: the defaults, the settings file, the
// link, the instrument's set-up, and the way out.
#pragma once

// Every setting to its default, then the settings file over them; done once,
// before the screen exists, since the file names the front end.
void loadsettings();

// Link opened and tested with the settings loaded, instrument set up.
void initall();

// The start-up sequence up to the main screen (logo prompt, keys cleared).
void startup();

// The Exit entry: asks about unsaved data, writes the settings file. Returns
// false when the operator declined (the main screen goes on).
bool programexit();

// The end on SIGHUP, SIGTERM, SIGINT or SIGQUIT, or with plat::endlost when
// the window was lost: the settings file is written as Exit writes it, the
// terminal given back, and standard error told what could not be asked.
void signalexit(int sig);
