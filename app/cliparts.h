// What the command-line forms share: their exit statuses, how an argument
// is shown and an option taken, the messages on standard error and the
// output written whole or not at all.
#pragma once
#include <string>

// Exit statuses of the forms. clibadinput is also the run's failed link or
// instrument, cliinterrupted its end by SIGINT or SIGTERM.
constexpr int clidone = 0, clibadinput = 1, cliusage = 2, clinooutput = 3, cliinterrupted = 4;

// An argument as it may be shown on a terminal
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
