// The command-line forms of qmxdesk: export and plot (a data file read as
// Save/Load reads it and written out as CSV or as a report plot, with no
// screen, no question and no settings file touched) and run (one acquisition
// with the settings file's settings, saved as a data file).
#pragma once
#include <string>

// Runs the form argv[1] names to its end and gives its exit status; -1
// when argv[1] names no form (the program's own arguments, or none).
int commandform(int argc, char** argv);

// The text of --help: every form with its options and the exit statuses.
std::string clihelp();
