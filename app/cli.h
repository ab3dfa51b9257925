// The command-line forms of qmxdesk: export and plot (a data file read as
// Save/Load reads it and written out as CSV or as a report plot, with no
// screen, no question and no settings file touched) and run (one acquisition
// with the settings file's settings, saved as a data file).
#pragma once
#include <string>

// Exit statuses of the forms. clibadinput is also the run's failed link or
// instrument, cliinterrupted its end by SIGINT or SIGTERM.
constexpr int clidone = 0, clibadinput = 1, cliusage = 2, clinooutput = 3, cliinterrupted = 4;

// Runs the form argv[1] names to its end and gives its exit status; -1
// when argv[1] names no form (the program's own arguments, or none).
int commandform(int argc, char** argv);

// The text of --help: every form with its options and the exit statuses.
std::string clihelp();

// qmxdesk run [-s SETTINGS] -o OUT.DAT [--csv OUT.csv] (app/clirun.cpp).
int runform(int argc, char** argv);

// What the forms share. An argument as it may be shown on a terminal
// (control bytes and bytes from 0x80 on as \xNN); "qmxdesk: text" on
// standard error; the value of option `name` at argv[i] ("-o X", "--to 4" or
// "--to=4"), i moved past it, 0 taken, 1 not this option, 2 its value
// missing; the last part of a path; text written to path whole or not at all
// ("" or "-" standard output), clidone or clinooutput after saying why.
std::string clishown(const std::string& arg);
void clisay(const std::string& text);
int clioption(int argc, char** argv, int& i, const char* name, std::string& value);
std::string clibasename(const std::string& path);
int cliwrite(const std::string& path, const std::string& text);
