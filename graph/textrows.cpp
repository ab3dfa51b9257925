// The text rows of the graph screen. Row 1 names the data and the quantity,
// rows 2 and 3 give the view's limits and steps, the last row the drift.
#include "graph/textrows.h"

#include <cmath>

#include "core/errtrap.h"
#include "core/globals.h"
#include "graph/plotverbs.h"
#include "ui/numtext.h"

// The colour is looked up at the moment of writing, so text follows the current colorbase.
void gwrite(int row, int col, const std::string& text, int logical)
{
    gprint(row, col, text, gcol(logical));
}

bool shortvalue(double v)
{
    // numtext can put a blank in front of the number; it is removed so that it does not count as a
    // character.
    std::string s = numtext(std::floor(v));
    if (!s.empty() && s[0] == ' ')
        s.erase(0, 1);
    return s.size() < 10;
}

std::string scalevalue(double v)
{
    return usingtext(shortvalue(v) ? " #########" : "##.#####^^^^", v);
}

// abscissakind 2 is tested first, so abscissaus has no effect on pulse data.
double driftpersecond()
{
    return abscissakind != 2 && abscissaus == 1 ? 1000.0 : 1.0;
}

// A kept rate of 0.05 on microsecond data reads 50.0 per second. Both formats are 24 characters
// long, so a new value fully covers the old one in columns 8 to 31.
std::string drifttext()
{
    const double rate = drift[curvesel <= 2 ? 1 : 2] * driftpersecond();
    return usingtext(abscissakind == 2 ? "#######.### [10-8Vs/pls]" : "#########.# [10-8Vs/s]  ", rate);
}

// Needs the limits left by viewscale. Rows 2 and 3 are blanked first because the fields leave gaps
// between them.
void text()
{
    procname = "text";
    guard([] {
        const std::string blank(79, ' ');
        gwrite(2, 1, blank, 15);
        gwrite(3, 1, blank, 15);
        gwrite(2, 1, usingtext("'X'=> min: #########", xfirst), 15);
        gwrite(2, 24, usingtext("max: #########", xlast), 15);
        gwrite(2, 41, "scale:", 15);
        gwrite(2, 63, "Unit: ", 15);
        gwrite(3, 1, "'Y'=> min:" + scalevalue(ymin), 15);
        gwrite(3, 24, "max:" + scalevalue(ymax), 15);
        gwrite(3, 41, "scale:", 15);
        gwrite(3, 63, "Unit: ", 15);
    });
    guard([] {
        gwrite(graphrows, 1, "Drift=", 15);
        gwrite(graphrows, 8, drifttext(), 15);
    });
}

void firsttextline()
{
    procname = "firsttextline";
    gwrite(1, 1, std::string(79, ' '), 14);
    // The end of a long title is kept. With "File: " it fills at most columns 1 to 26, clear of
    // the channel text at 29.
    const std::string title = datatitle.size() > 20 ? datatitle.substr(datatitle.size() - 20) : datatitle;
    gwrite(1, 1, "File: " + title, 14);
    const bool a = curvesel <= 2;
    const bool indiv = curvesel == 1 || curvesel == 3;
    gwrite(1, 29, std::string("Channel ") + (a ? "A" : "B") + ", " + (indiv ? "Indiv. VAL." : "CumuL. VAL."),
           12);
    // Both limits belong to the view: 0 to 500 gives 501 points, 1 to 500 gives 500.
    gwrite(1, 60, listnum(lastpt - firstpt + 1) + " PTS", 12);
}
