// The dialog toolkit: framed boxes, the modal error and YES/NO boxes, the
// keyboard helpers and the small screen verbs every dialog is made of.
#pragma once
#include <string>
#include <string_view>

#include "platform/keycodes.h"

// The key codes of the dialogs, by the platform's names.
using plat::keybackspace;
using plat::keydown;
using plat::keyend;
using plat::keyenter;
using plat::keyesc;
using plat::keyhome;
using plat::keyleft;
using plat::keypgdn;
using plat::keypgup;
using plat::keyright;
using plat::keyshifttab;
using plat::keytab;
using plat::keyup;

// Colour pair; -1 keeps that half.
void color(int fg, int bg = -1);

// Writes text at (row, col) in the current colour.
void writeat(int row, int col, std::string_view text);

// Saves page 0 to page n / restores page 0 from page n.
void savescreen(int page);
void restorescreen(int page);

// Clears the screen in the current colour.
void clearscreen();

// The column that centres a text of `length` characters in `span` columns:
// (span - length) / 2, halves to the even column.
int centrecol(int span, int length);

// Framed box: rows top..bottom and columns left..right are the frame lines;
// style 1 has a title separator at row top + 2, style 2 none. A drop shadow
// is drawn unless the frame reaches column 79 or row 24. The colour is
// (fg, bg) afterwards.
void drawcadre(int top, int bottom, int left, int right, int fg, int bg, int style);

// Modal error box; waits for any key. page 1 saves to page 1, any other
// value to page 2. Unattended, the text goes to standard error instead.
void errormessage(const std::string& text, int page);

// Modal YES/NO box; 0 for YES, 1 for NO. deflt 1 focuses YES, 2 NO.
// Unattended, the question goes to standard error with the default answer.
int warningmessage(const std::string& text, int page, int deflt);

// Discards every waiting key.
void clearinkey();

// Colour of item `item` of a dialog whose focus is on `focus`: the focused
// item light grey on black, the OK button (item `okitem`) bright white on
// light grey while the focus is on a field above it, everything else dark
// grey on light grey.
void itemcolor(int item, int focus, int okitem);

// Waits for a key and returns its key code.
int readkeycode();

// Waits for a key at most timeout_ms; the key code, or -1 when none came.
int readkeytimed(int timeout_ms);

// The key help box of helptopic, F1 on any screen (texts in ui/keyhelp.h):
// waits for one key, which it takes, and returns it (plat::keyclose tells
// that the window was closed meanwhile).
int showkeyhelp();
