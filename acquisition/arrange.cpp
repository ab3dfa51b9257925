// Rearrangement of fast-mode data: the instrument delivers repetition after
// repetition; this puts the samples of one position of all repetitions next
// to each other, in time order, with the drift taken out of the values.
#include "acquisition/arrange.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/globals.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

// Takes the drift out of a channel's values in acquisition order: the rate
// is per 1000 us, the individual value loses it over its own interval, the
// cumulated value over the time since point 0.
static void removedrift(std::vector<std::array<double, 3>>& chan, double rate, size_t last)
{
    const double k = rate / 1000;
    for (size_t i = 0; i <= last; ++i) {
        const double step = i > 0 ? abscissa[i] - abscissa[i - 1] : 0.0;
        const double since = abscissa[i] - abscissa[0];
        chan[i][1] -= k * step;
        chan[i][2] -= k * since;
    }
}

// Values and markers of a channel put into the new order: point w of the
// result is old point from[w].
static void reorder(std::vector<std::array<double, 3>>& chan, std::vector<char>& flag,
                    const std::vector<size_t>& from)
{
    std::vector<std::array<double, 3>> values(from.size());
    std::vector<char> marks(from.size());
    for (size_t w = 0; w < from.size(); ++w) {
        values[w] = chan[from[w]];
        marks[w] = flag[from[w]] == '!' ? '!' : ' ';
    }
    for (size_t w = 0; w < from.size(); ++w) {
        chan[w][1] = values[w][1];
        chan[w][2] = values[w][2];
        flag[w] = marks[w];
    }
}

void arrangedata()
{
    procname = "arrangedata";
    if (arranged == 1) {
        errormessage("Data is already arranged", 1);
        return;
    }
    arranged = 1;
    const int32_t count = roundint(pointcount);
    if (count <= 0) {
        errormessage("No data", 1);
        return;
    }
    savescreen(2);
    drawcadre(12, 17, 10, 40, 0, 7, 2);
    color(1);
    writeat(14, 18, "Wait please ...");

    const size_t last = static_cast<size_t>(count);
    const size_t points = last + 1;  // point 0 takes part
    if (abscissa.size() < points)
        abscissa.resize(points, 0.0);
    // A channel takes part when the header names it and its arrays hold the points.
    const bool hasa =
        header[3].find("OFF") == std::string::npos && chana.size() >= points && flaga.size() >= points;
    const bool hasb =
        header[4].find("OFF") == std::string::npos && chanb.size() >= points && flagb.size() >= points;

    if (hasa)
        removedrift(chana, drift[1], last);
    if (hasb)
        removedrift(chanb, drift[2], last);

    // Repetitions of `per` points each: new point w = g * reps + r takes old
    // point g + r * per, position g of repetition r. The trigger that closes
    // the last repetition starts one more (repetition `reps`) at its position
    // 0, and a run broken off may have left a few more of its positions:
    // each takes its place at the end of its group, its time moved back like
    // the others, so that the arranged curve keeps the span of one
    // repetition. Left-over points that do not fit in (as many as a
    // repetition has positions, or more) keep their place and their abscissa.
    const double rvalue = std::ceil(static_cast<double>(fastrepetitive));
    const size_t reps =
        rvalue >= 1 ? static_cast<size_t>(std::min(rvalue, static_cast<double>(points + 1))) : 1;
    const size_t per = points / reps;
    const size_t whole = per * reps;
    const size_t started = points - whole < per ? points - whole : 0;  // positions of repetition `reps`
    std::vector<size_t> from, rep;
    from.reserve(points);
    rep.reserve(points);
    for (size_t g = 0; g < per; ++g) {
        for (size_t r = 0; r < reps; ++r) {
            from.push_back(g + r * per);
            rep.push_back(r);
        }
        if (g < started) {
            from.push_back(whole + g);
            rep.push_back(reps);
        }
    }
    const size_t moved = from.size();
    for (size_t i = whole + started; i < points; ++i)
        from.push_back(i);

    if (hasa)
        reorder(chana, flaga, from);
    if (hasb)
        reorder(chanb, flagb, from);

    // Each sample keeps its own time, moved back by the periods of its
    // repetition (in either time reference: in SSY the shift by increments
    // stays in it, and the subsequences keep their own intervals). The
    // product is exact in a double.
    std::vector<double> times(abscissa.begin(), abscissa.begin() + static_cast<long>(points));
    for (size_t w = 0; w < moved; ++w)
        times[w] = abscissa[from[w]] - static_cast<double>(rep[w]) * static_cast<double>(fastperiod);
    for (size_t w = 0; w < points; ++w)
        abscissa[w] = times[w];

    if (hasa)
        drift[1] = 0;
    if (hasb)
        drift[2] = 0;
    const size_t notarr = header[7].find(" Not arr.");
    if (notarr != std::string::npos)
        header[7].replace(notarr, 9, " Arra.");

    color(2);
    ++dataversion;
    writeat(14, 18, " Data arranged ");
    color(15);
    writeat(16, 22, "< OK >");
    readkeycode();
    restorescreen(2);
}
