// The settings file QMXDESK.INI: read once at start-up, written once at exit.
#pragma once
#include <string>

// 1 reads the file into the settings, 0 writes it, anything else nothing.
void ioinit(int direction);

// The whole file text of the current settings (what ioinit(0) writes).
std::string initext();

// Applies one file's text to the settings (what ioinit(1) reads).
void iniparse(const std::string& text);
