// The error trap. A failed file or device step, a conversion fault or
// exhausted memory raises a fault carrying an error number. Inside a guarded
// operation each risky step runs under guard(): a fault abandons that step,
// sets linkerror and the operation goes on with its next step. A fault
// anywhere else reaches main(), which ends the program with the fatal error
// report naming procname.
#pragma once
#include <new>
#include <string>

#include "core/globals.h"

// Error numbers the program tests.
constexpr int errillegal = 5;  // illegal function call
constexpr int erroutofmemory = 7;
constexpr int errpermission = 70;  // permission denied
constexpr int errdevicetimeout = 24;
constexpr int errdeviceio = 57;
constexpr int errfilenotfound = 53;
constexpr int errbadfilename = 64;
constexpr int errdevicenotavailable = 68;

struct qmxfault {
    int number;
};

[[noreturn]] void fault(int number);

// One step of a guarded operation. Returns true when the step finished.
template <class Step> bool guard(Step&& step)
{
    try {
        step();
        return true;
    } catch (const qmxfault&) {
        linkerror = 1;
    } catch (const std::bad_alloc&) {
        linkerror = 1;
    }
    return false;
}

// The end of the program on an unguarded fault: the screen is given back and
// " In module : <procname>" / "Error :  <n>  at line  0 " is written. Error 7
// outside the main program (inmainprogram 0: procname is never restored, so
// it cannot tell) writes "Out of memory" instead.
// After the report, `after` goes to standard error as it stands (where the
// unsaved data were kept: core knows nothing of data files).
[[noreturn]] void fatalerror(int number, const std::string& after = "");

// The two lines of the fatal error report, for the report and its tests.
std::string fatalreport(int number);
