// The trigger abscissae of a coming run (fillcorx): times in ms, or in us for
// a fast-mode run with its repetitions, or encoder positions, one per trigger
// of the sequence, sized within the memory budget.
#include "acquisition/abscissa.h"

#include <cmath>
#include <cstdint>

#include "acquisition/memory.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "ui/toolkit.h"

// The triggers of one row of the sequence; a negative count (only from an
// edited settings file) gives none.
static int64_t rowcount(int row)
{
    return trigseq[row][1] > 0 ? trigseq[row][1] : 0;
}

// Rows 1..last of the sequence, last being the row before the first without
// triggers; row 20 is the last the sequence text can carry.
static int lastrow()
{
    int row = 1;
    while (row <= 20 && trigseq[row][1] != 0)
        ++row;
    return row - 1;
}

void fillcorx()
{
    procname = "fillcorx";
    lastindex = 0;
    const bool fast = trsmode == 2 && fastrepetitive > 1;
    const int last = lastrow();
    // Passes of the repetition loop: a counter from fastrepetitive down while
    // it is above 0, so 2.5 makes three. A mode-2 run that is not fast makes
    // one, whatever a settings file says (a value below 1 would otherwise
    // size the array below the values written).
    int64_t passes = 1;
    if (fast)
        passes = static_cast<int64_t>(std::ceil(static_cast<double>(fastrepetitive)));

    if (trsmode >= 1 && trsmode <= 5) {
        int64_t triggers = 0;
        for (int row = 1; row <= last; ++row)
            triggers += rowcount(row);
        lastindex = static_cast<float>(triggers);
        double n = static_cast<double>(triggers) + 1;
        if (trsmode == 2)
            n *= static_cast<double>(passes);
        abscissa.assign(11, 0.0);
        abscissa.shrink_to_fit();
        chana.assign(11, {0.0, 0.0, 0.0});
        chana.shrink_to_fit();
        chanb.assign(11, {0.0, 0.0, 0.0});
        chanb.shrink_to_fit();
        double available = 0;
        if (chanmode >= 1 && chanmode <= 3)
            available = std::floor(memoryfree() / pointbytes());
        if (n > available) {
            errormessage("Not enough memory", 0);
            lastindex = -1;
            return;
        }
        if (n + 1 > static_cast<double>(abscissa.max_size()))
            fault(erroutofmemory);
        abscissa.assign(static_cast<size_t>(n) + 1, 0.0);
    }
    if (abscissa.empty())
        abscissa.assign(1, 0.0);

    // Products of sequence values are exact in 64 bits; within the 32-bit
    // range they are the instrument's own 32-bit products.
    const int64_t direction = trigseq[0][1];
    const int64_t start = trigseq[0][2];
    size_t k = 0;
    auto append = [&](double v) {
        ++k;
        abscissa[k] = v;
    };
    switch (trsmode) {
    case 1:
    case 3:
    case 4:
    case 5: {
        const int64_t sign = trsmode == 1 ? 1 : direction;
        abscissa[0] = static_cast<double>(start);
        for (int row = 1; row <= last; ++row) {
            const double step = static_cast<double>(sign * trigseq[row][2]);
            for (int64_t i = rowcount(row); i > 0; --i)
                append(abscissa[k] + step);
        }
        abscissa[k + 1] = 0;
        break;
    }
    case 2:
        if (fast && (timemode == "SSY" || timemode == "IFT")) {
            const bool ssy = timemode == "SSY";
            const double start1000 = static_cast<double>(start * 1000);
            abscissa[0] = start1000;
            // Repetition r is shifted by r increments and starts r periods
            // later. Both are products, exact in a double: a running sum in
            // single precision drifts by microseconds once the periods pass
            // 2^24 us, enough to put a repetition's start before the last
            // trigger of the one before.
            double shift = 0, periods = 0;
            for (int64_t pass = 0; pass < passes; ++pass) {
                bool first = true;
                for (int row = 1; row <= last; ++row) {
                    const double step = static_cast<double>(static_cast<int64_t>(trigseq[row][2]) * 1000);
                    for (int64_t i = rowcount(row); i > 0; --i) {
                        if (!ssy && first) {
                            append(abscissa[k] + step + shift);
                            first = false;
                        } else {
                            append(abscissa[k] + step);
                        }
                    }
                }
                shift = static_cast<double>(pass + 1) * static_cast<double>(fastincrement);
                periods = static_cast<double>(pass + 1) * static_cast<double>(fastperiod);
                // The start of the next repetition.
                if (ssy)
                    append(shift + periods + start1000);
                else
                    append(periods + abscissa[0]);
            }
        } else {
            abscissa[0] = static_cast<double>(fastrepetitive > 1 ? start * 1000 : start);
            for (int row = 1; row <= last; ++row) {
                const double step = static_cast<double>(trigseq[row][2]);
                for (int64_t i = rowcount(row); i > 0; --i)
                    append(abscissa[k] + step);
            }
            abscissa[k + 1] = 0;
        }
        break;
    default:
        // External triggers: decodedata numbers the points.
        abscissa[0] = 0;
        lastindex = 0;
        return;
    }
    lastindex = static_cast<float>(k);
}
