// The error trap's fatal end: the terminal is restored first, so that the
// report stays readable on the operator's own screen after the program ends.
#include "core/errtrap.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "platform/frontend.h"

void fault(int number)
{
    throw qmxfault{number};
}

namespace {

// An integer as the screens list it: its sign or a blank, the digits, one
// blank after (the trap sits below the number texts of ui/).
std::string listed(int n)
{
    return (n < 0 ? "-" : " ") + std::to_string(n < 0 ? -static_cast<long>(n) : n) + " ";
}

}  // namespace

std::string fatalreport(int number)
{
    return " In module : " + procname + "\n" + "Error : " + listed(number) + " at line " + listed(0) + "\n";
}

void fatalerror(int number, const std::string& after)
{
    const bool inmain = inmainprogram != 0;
    const std::string report = number == erroutofmemory && !inmain ? "Out of memory\n" : fatalreport(number);
    // A window shows the report in a message box, and standard error keeps
    // it, since the window is gone after it.
    const bool inwindow = plat::frontkind() == plat::fe_window;
    if (inwindow) {
        plat::frontalert("QMXDESK", report);
        std::fputs(report.c_str(), stderr);
    }
    plat::frontstop();
    // On a terminal the screen is cleared first, as the report always was.
    const bool tty = isatty(STDOUT_FILENO) != 0;
    if (number == erroutofmemory && !inmain)
        std::fputs(tty ? "\x1b[2J\x1b[10;10H\x1b[1;37mOut of memory\x1b[0m\n" : "Out of memory\n", stdout);
    else
        std::fputs(((tty ? "\x1b[2J\x1b[H" : "") + report).c_str(), stdout);
    std::fflush(stdout);
    std::fputs(after.c_str(), stderr);
    std::_Exit(1);
}
