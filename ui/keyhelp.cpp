// The key help: one text per screen, the keys it takes and what they do.
// The toolkit draws it in its box (showkeyhelp).
#include "ui/keyhelp.h"

namespace {

// The first string names the screen and each further one is a line of help, with keys and
// explanations lined up by blanks inside the strings, so the columns hold only in a fixed-width
// font. The closing nullptr is required: keyhelptext gets a bare pointer without a length and
// stops only there. A comma lost between two strings still compiles, but joins them into one line.
// The eight rows of hot letters list sixteen entries, each under a letter of its own.
const char* const mainhelp[] = {"Main menu",
                                "Up, Down, TAB, SHIFT-TAB  move the bar over the entries",
                                "Left, Right               the other column",
                                "ENTER                     start the entry under the bar",
                                "A hot letter, either case, starts its entry at once:",
                                "  C Communications        O Offset adjustment",
                                "  G Channel and Gain      E Encoder initialization",
                                "  S Trigger Source mode   M Motor",
                                "  T Trigger sequence      U Sub commands",
                                "  A Data Acquisition      R Read trigger counter",
                                "  P Show/Print data       B About QMX",
                                "  L Save/Load data        H Shell (EXIT returns)",
                                "  D Display data          X Exit",
                                "? here, F1 on every other screen, shows the keys of the screen.",
                                nullptr};

// An explanation too long for one line goes on in the next string, indented to the text column.
// Such a continuation counts as a line of its own, so the three strings of ENTER give three lines
// in the result.
const char* const rs232help[] = {"RS232-C interface",
                                 "TAB, SHIFT-TAB     the next or previous item",
                                 "Up, Down           change the item: port, baud rate, bits, ...",
                                 "Right on Port      the serial devices present: pick the device",
                                 "                   the COM port stands for (the row below)",
                                 "ENTER              OK: open the link with these settings and",
                                 "                   ask the instrument; on < IEEE-488 > that",
                                 "                   dialog instead",
                                 "ESC, < Cancel >    leave, the settings as they were",
                                 "The micro-switches 1-10 of the instrument must read as shown.",
                                 nullptr};

// Worded like the RS232-C text where the keys agree, so a change to the TAB, ENTER or ESC lines
// here usually belongs in both arrays.
const char* const ieeehelp[] = {"IEEE-488 interface",
                                "TAB, SHIFT-TAB     the next or previous item",
                                "Up, Down           the board kind, the primary address, the",
                                "                   interface code",
                                "Letters, BACKSPACE the device's name (the first letter typed",
                                "                   replaces it)",
                                "ENTER              OK: open the link with these settings and",
                                "                   ask the instrument; on < RS232-C > that",
                                "                   dialog instead",
                                "ESC, < Cancel >    leave, the settings as they were",
                                nullptr};

// The lines from "read/write" on explain what is shown for a device, not keys. $USER is plain text
// here: nothing in this code expands it, and the reader's shell does so when the command is typed.
const char* const pickhelp[] = {"Device of the COM port",
                                "Up, Down, PgUp, PgDn  select a device",
                                "ENTER, < OK >         make it the COM port's device (the",
                                "                      dialog's OK then opens it)",
                                "TAB, SHIFT-TAB        the list, < OK >, < Cancel >",
                                "ESC, < Cancel >       leave the device as it was",
                                "read/write    the user may open it",
                                "no: dialout   the device's group would allow it, and the user",
                                "              is not in it: sudo adduser $USER dialout, then",
                                "              log in again",
                                "The folders looked in are the SERIALDEVICES line of QMXDESK.INI.",
                                nullptr};

// The first key line holds two pairs of keys side by side, so a change to its left half must keep
// the blanks before PgUp.
const char* const tablehelp[] = {"Data table",
                                 "Up, Down      one line         PgUp, PgDn   ten lines",
                                 "Home, End     the first, the last point",
                                 "P             print the whole listing (the PRINTER command)",
                                 "TAB           < Print > or < Exit >",
                                 "ENTER         the focused button",
                                 "X, ESC        back to the main menu",
                                 nullptr};

// One leading blank marks a letter of the menu bar, four mark the continuation of the line above.
// The same letter can mean different things by level: Z opens the zoom from the bar but shows the
// whole data inside it, and M and A have meanings of their own inside drift.
const char* const graphhelp[] = {"Graph",
                                 "/ or ENTER   the menu bar              ESC  leave the graph",
                                 "Left, Right  move the active marker; held, 1, 3, 5 ... 100 points",
                                 "SPACE        the other marker",
                                 "Menu bar (letters in either case):",
                                 " M  markers on or off       A  average between the markers",
                                 " Z  zoom: arrows move the cursor, SPACE the other, ENTER zooms",
                                 "    in, Y automatic vertical range, Z whole data, P previous view",
                                 " D  drift: M slope between the markers, A between two averages,",
                                 "    or type a rate and ENTER",
                                 " R  crosses on or off       G  grid on or off",
                                 " B  black and white or colour",
                                 " C, ESC  close the menu (cancel in zoom and drift)   X  leave",
                                 nullptr};

// This is also the answer for a topic without a text of its own, so its wording has to stay
// general enough for any dialog.
const char* const dialoghelp[] = {"Dialogs",
                                  "TAB, SHIFT-TAB    the next or previous item",
                                  "Up, Down          change the item's value, or move the bar",
                                  "A hot letter      choose that line of a list, either case",
                                  "ENTER             accept (on a field or < OK >), or the button",
                                  "                  that has the focus",
                                  "ESC, < Cancel >   leave, the settings as they were",
                                  "A message box closes with any key; YES/NO with Y, N or ENTER.",
                                  nullptr};

}  // namespace

// Picks one of the arrays above by topic and copies its strings into a vector the caller owns. The
// result is never empty, since each array has at least its heading before the nullptr.
std::vector<std::string> keyhelptext(const std::string& topic)
{
    // The arrays differ in length, so each decays to a pointer to its first string, which gives
    // the branches one common type. The match is exact and case-sensitive: "graph" finds
    // graphhelp, while "Graph" or an empty topic falls through to dialoghelp. A new screen needs
    // both an array and a branch here; without the branch it silently shows the dialog keys.
    const char* const* t = topic == "main"         ? mainhelp
                           : topic == "commrs232"  ? rs232help
                           : topic == "comieee488" ? ieeehelp
                           : topic == "pickdevice" ? pickhelp
                           : topic == "showdata"   ? tablehelp
                           : topic == "graph"      ? graphhelp
                                                   : dialoghelp;
    // The heading is copied along with the rest as element 0.
    std::vector<std::string> lines;
    // Only the local pointer moves; the arrays stay unchanged. For "showdata" it passes seven
    // strings, stops at the nullptr without copying it, and leaves seven lines.
    for (; *t; ++t)
        lines.emplace_back(*t);
    return lines;
}
