// The command-line form that makes one acquisition with the settings file's
// settings and saves it, with no operator.
#pragma once

// qmxdesk run [-s SETTINGS] -o OUT.DAT [--csv OUT.csv] (app/clirun.cpp).
int runform(int argc, char** argv);
