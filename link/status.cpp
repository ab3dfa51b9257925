// The instrument's status words: status word 1 (run progress) and 2 (faults
// and requests) read and evaluated into their flags and messages, the run
// error texts, and the trigger source mode of status word 3.
#include "link/status.h"

#include "core/errtrap.h"
#include "core/globals.h"
#include "link/transport.h"
#include "ui/toolkit.h"

namespace {

// True when character p (counted from 1) of w is "1".
bool bit(const std::string& w, size_t p)
{
    return p >= 1 && p <= w.size() && w[p - 1] == '1';
}

int digit(const std::string& w, size_t p)
{
    if (p < 1 || p > w.size())
        return 0;
    const char c = w[p - 1];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

int16_t readstatus1()
{
    procname = "readstatus1";
    if (linktype == 1)
        clearbufrs();
    std::string w;
    readqmx("STB,1", w);
    if (w.size() != 8 || linkerror != 0)
        return 0;
    int16_t result = 0;
    // Position 4 overrange, 1 status word 2 has news, 3 command refused. A
    // refusal is the only answer a command gets (its caller sends the
    // sequence again or gives up the start), so an alarm in the same word
    // never hides it; the alarm's own flag and messages still follow.
    if (bit(w, 4)) {
        result = 5;
        overrangeseen = 1;
        writeqmx("CVR,*");
    } else if (bit(w, 1)) {
        result = 8;
        readstatus2();
    }
    if (bit(w, 3))
        result = 6;
    // Position 8 index or synchronisation seen, 5 acquisition over, 6 data processed.
    if (bit(w, 8)) {
        result = 1;
        syncseen = 1;
    }
    if (bit(w, 5)) {
        result = 4;
        runended = 1;
    }
    if (bit(w, 6)) {
        result = 3;
        calcended = 1;
    }
    return result;
}

int16_t readstatus2()
{
    procname = "readstatus2";
    if (linktype == 1)
        clearbufrs();
    std::string w;
    readqmx("STB,2", w);
    // Position 8 overlap time-out, 7 buffer full, 6 encoder count error,
    // 5 autotest failed, 3 start/stop request, 4 a condition without a message.
    if (bit(w, 8)) {
        errormessage(errorrun(2, 1), 0);
        return 1;
    }
    if (bit(w, 7)) {
        errormessage(errorrun(2, 2), 0);
        return 2;
    }
    if (bit(w, 6)) {
        errormessage(errorrun(2, 3), 0);
        return 3;
    }
    if (bit(w, 5)) {
        autotestfailed = 1;
        // During start-up the screen still belongs to the logo: the main
        // screen shows the failure when it first draws, and only then.
        const std::string text = errorrun(2, 4);
        if (autotestheld == 0)
            errormessage(text, 0);
        return 4;
    }
    if (bit(w, 3)) {
        inststartstop = 1;
        return 6;
    }
    if (bit(w, 4))
        return 5;
    return 0;
}

std::string errorrun(float word, float position)
{
    procname = "errorrun";
    if (word == 1 && position == 5) {
        errorruntext = "Overrange occured";
    } else if (word == 2) {
        if (position == 1)
            errorruntext = "Overlap timeout : run stopped";
        else if (position == 2)
            errorruntext = "Data buffer full  : run stopped";
        else if (position == 3)
            errorruntext = "Encoder count error";
        else if (position == 4)
            errorruntext = "Autotest failed";
    }
    return errorruntext;
}

int16_t statusmode(const std::string& word3)
{
    // Positions 1 to 3: the mode in base 2, position 1 the most significant.
    return static_cast<int16_t>(4 * digit(word3, 1) + 2 * digit(word3, 2) + digit(word3, 3));
}
