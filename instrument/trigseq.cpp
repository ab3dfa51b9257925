// The trigger sequence: a start, a direction and up to 20 runs of equal
// intervals. Its compact text is what the TRI command carries and what the
// status panel shows; menutri is the table editor.
#include "instrument/trigseq.h"

#include <climits>
#include <cstdlib>

#include "core/errtrap.h"
#include "core/globals.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

std::string decimal(int32_t v)
{
    return std::to_string(v);
}

// Pads with blanks on the left; a text that already fills the width comes back whole, so digits
// are not cut off.
std::string rightin(const std::string& s, size_t width)
{
    return s.size() < width ? std::string(width - s.size(), ' ') + s : s;
}

// |v| that stays an int32 (the table may come from a settings file).
int32_t absolute(int32_t v)
{
    // INT32_MIN has no positive counterpart in 32 bits and negating it would overflow, so the
    // nearest value takes its place.
    if (v == INT32_MIN)
        return INT32_MAX;
    return v < 0 ? -v : v;
}

// The cell value a typed text stands for; eight digits always fit.
int32_t cellvalue(const std::string& d)
{
    const double v = textnum(d);
    // The limits are tested while the value is still a double, because converting one outside the
    // int32 range is undefined.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

// Corrects trigseq itself to suit trsmode before building the text, so a call can change the
// stored sign and start. Sign 1, start 0 and rows 100,5 and 50,10 give "+,0/100,5/50,10".
std::string texttri()
{
    procname = "texttri";
    if (trsmode < 3 || trsmode > 5)
        trigseq[0][1] = 1;
    // A negative start survives in modes 3 and 4 alone, the same two in which menutri accepts +
    // and - for the start.
    if (trsmode != 3 && trsmode != 4)
        trigseq[0][2] = absolute(trigseq[0][2]);
    if (trsmode > 5)
        return "irrelevant for this mode";
    std::string t = trigseq[0][1] == -1 && trsmode >= 3 ? "-" : "+";
    t += "," + decimal(trigseq[0][2]);
    // A count of 0 ends the sequence even when later rows are filled. trigcount and trigspan stop
    // by the same test and must stay in step with this one.
    for (int k = 1; k <= 20 && trigseq[k][1] != 0; ++k)
        t += "/" + decimal(trigseq[k][1]) + "," + decimal(trigseq[k][2]);
    return t;
}

int64_t trigcount()
{
    int64_t n = 0;
    for (int k = 1; k <= 20 && trigseq[k][1] != 0; ++k)
        n += trigseq[k][1];  // 20 int32 terms cannot overflow an int64
    return n;
}

// Uses the same rows as texttri: 100,5 and 50,10 give 500 + 500 = 1000.
int64_t trigspan()
{
    int64_t span = 0;
    for (int k = 1; k <= 20 && trigseq[k][1] != 0; ++k) {
        // Each product of two int32 fits an int64; only the sum can go past.
        const int64_t part = static_cast<int64_t>(trigseq[k][1]) * trigseq[k][2];
        // A sum can only overflow in the direction of the term just added, so the sign of part
        // tells which limit to return. The wrapped value left in span is not used.
        if (__builtin_add_overflow(span, part, &span))
            return part > 0 ? INT64_MAX : INT64_MIN;
    }
    return span;
}

// Edits trigseq in place and keeps a copy for Cancel, so OK has nothing left to store. A key moves
// the focus or cell or changes a value, then draw repaints the fields from the table.
void menutri()
{
    procname = "menutri";
    savescreen(1);
    int32_t copy[22][3];
    for (int r = 0; r <= 21; ++r)
        for (int c = 0; c <= 2; ++c)
            copy[r][c] = trigseq[r][c];

    if (trsmode > 5 && warningmessage("Trigger sequence irrelevant for this mode : continue ?", 0, 1) != 0) {
        restorescreen(1);
        return;
    }

    const bool timer = trsmode == 1 || trsmode == 2;
    // Focus t: 1 sign, 2 start, 3 the table, 4 OK, 5 clear all, 6 Cancel;
    // (w, c) the cell the digits go to.
    int t = 1, w = 0, c = 1;
    bool firstkey = true;
    std::string sign;

    for (;;) {  // once, and again when the operator declines the final check
        // The copy is not taken again on a second pass, so Cancel after a declined check still
        // returns to the table as it was when the dialog opened.
        drawcadre(3, 23, 15, 65, 0, 7, 1);
        color(-1, 7);
        if (timer) {
            // The timer modes show no sign field: the direction is fixed at + and the focus begins
            // on the start position.
            trigseq[0][1] = 1;
            t = 2;
        } else {
            t = 1;
        }
        sign = trigseq[0][1] == 1 ? "+" : "-";
        w = 0;
        c = t == 1 ? 1 : 2;
        firstkey = true;

        std::string unit;
        if (abscissakind == 2) {
            unit = "pls";
            abscissaunit = "pls";
        } else {
            // An abscissa in us is still labelled ms here; only the local text differs,
            // abscissaunit keeps its value.
            unit = abscissaunit == " us" ? " ms" : abscissaunit;
        }
        color(0);
        writeat(4, 32, "Trigger Sequence");
        if (trsmode > 2)
            writeat(6, 17, "sign of displacement (+/-) :");
        writeat(7, 17, "starting position in " + unit + " :");
        writeat(9, 17, "subsequ.       numb. of            interval");
        writeat(10, 17, "              intervals          length [" + unit + "]");

        auto focuscolor = [] { color(7, 8); };
        auto normalcolor = [] { color(8, 7); };
        auto draw = [&] {
            if (trsmode > 2) {
                t == 1 ? focuscolor() : normalcolor();
                writeat(6, 55, " " + sign + " ");
                normalcolor();
                writeat(6, 58, t == 1 ? " \x12" : "   ");
            }
            t == 2 ? focuscolor() : normalcolor();
            writeat(7, 47, rightin(decimal(trigseq[0][2]), 10));
            // Ten of the 20 rows are visible, and first is held to 0..10 so that row w is among
            // them: w = 3 shows rows 1 to 10, w = 12 rows 8 to 17, w = 20 rows 11 to 20.
            int first = w - 5;
            if (first < 0)
                first = 0;
            if (first > 10)
                first = 10;
            for (int i = 1; i <= 10; ++i) {
                const int row = first + i;
                color(0, 7);
                writeat(10 + i, 17, "  # " + rightin(decimal(row), 2));
                for (int col = 1; col <= 2; ++col) {
                    t == 3 && row == w&& col == c ? focuscolor() : normalcolor();
                    writeat(10 + i, col == 1 ? 28 : 48, rightin(decimal(trigseq[row][col]), 10));
                }
            }
            normalcolor();
            writeat(21, 26, t == 3 ? ".. use arrows to move cursor .." : std::string(31, ' '));
            // OK stays highlighted while a field or the table has the focus, because ENTER accepts
            // from there as well.
            if (t < 4)
                color(15, 7);
            else
                t == 4 ? focuscolor() : normalcolor();
            writeat(22, 20, "< OK >");
            t == 5 ? focuscolor() : normalcolor();
            writeat(22, 32, "< clear all >");
            t == 6 ? focuscolor() : normalcolor();
            writeat(22, 50, "< Cancel >");
        };
        // Ties the cell to the focus after a Tab; entering the table starts at row 1. On the
        // buttons the cell stays where it was, and digits are refused there by the test on t.
        auto cellfor = [&] {
            if (t == 1) {
                w = 0;
                c = 1;
            } else if (t == 2) {
                w = 0;
                c = 2;
            } else if (t == 3) {
                w = 1;
                c = 1;
            }
        };

        draw();
        bool check = false;
        while (!check) {
            const int k = readkeycode();
            const int oldw = w, oldc = c;
            // The cell as typed: a blank or "-", then the digits.
            std::string d = numtext(trigseq[w][c]);
            bool acted = true;
            if (k == keytab) {
                // The remainder wraps 6 to 1; the timer modes then step over the absent sign
                // field.
                t = t % 6 + 1;
                if (timer && t == 1)
                    t = 2;
                cellfor();
            } else if (k == keyshifttab) {
                t = t == 1 ? 6 : t - 1;
                if (timer && t == 1)
                    t = 6;
                cellfor();
            } else if (k == keyup || k == keydown) {
                if (t == 1)
                    trigseq[0][1] = trigseq[0][1] == 1 ? -1 : 1;
                else if (t == 3)
                    w = k == keyup ? (w > 1 ? w - 1 : 1) : (w < 20 ? w + 1 : 20);
            } else if (k == keyright && t == 3) {
                if (c == 1)
                    c = 2;
                else if (w < 20) {
                    ++w;
                    c = 1;
                } else {
                    c = 1;
                }
            } else if (k == keyleft && t == 3) {
                if (c == 2)
                    c = 1;
                else if (w > 1) {
                    --w;
                    c = 2;
                } else {
                    c = 2;
                }
            } else if (k >= '0' && k <= '9' && (t == 2 || t == 3)) {
                // The first digit after a move drops the old content, sign included; later ones
                // are appended, so 5 and then 3 give 53.
                if (firstkey)
                    d.clear();
                // A blank or sign and at most eight digits: every cell stays
                // below 10^8 and so fits its 32-bit integer.
                if (d.size() < 9) {
                    d += static_cast<char>(k);
                    trigseq[w][c] = cellvalue(d);
                }
            } else if (k == keybackspace && (t == 2 || t == 3)) {
                if (!d.empty()) {
                    d.pop_back();
                    trigseq[w][c] = cellvalue(d);
                }
            } else if (k == '+' && (trsmode == 3 || trsmode == 4) && t == 2) {
                trigseq[0][2] = absolute(trigseq[0][2]);
            } else if (k == '-' && (trsmode == 3 || trsmode == 4) && t == 2) {
                // The minus acts on the number already there, so on a start of 0 it changes
                // nothing and has to follow the digits.
                if (trigseq[0][2] > 0)
                    trigseq[0][2] = -trigseq[0][2];
            } else if (k == keyenter && t <= 4) {
                check = true;
            } else if (k == keyenter && t == 5) {
                for (int r = 0; r <= 20; ++r)
                    trigseq[r][1] = trigseq[r][2] = 0;
                // The sign goes back to 1 because the dialog shows any other value, 0 included, as
                // "-".
                trigseq[0][1] = 1;
                t = timer ? 2 : 1;
                w = 0;
                c = timer ? 2 : 1;
            } else if (k == keyesc || (k == keyenter && t == 6)) {
                for (int r = 0; r <= 21; ++r)
                    for (int col = 0; col <= 2; ++col)
                        trigseq[r][col] = copy[r][col];
                restorescreen(1);
                return;
            } else {
                acted = false;
            }
            // A key without effect leaves firstkey as it was; an accepted OK goes straight to the
            // loop test.
            if (!acted || check)
                continue;
            // Moving to another cell makes the next digit replace its content. A handled key that
            // stays in the cell, such as backspace or a sign, lets typing continue on the same
            // number.
            firstkey = w != oldw || c != oldc;
            sign = trigseq[0][1] == 1 ? "+" : "-";
            draw();
        }

        // Rows after the first empty one take no part in the sequence.
        int k = 1;
        while (k <= 20 && trigseq[k][1] != 0)
            ++k;
        bool ignored = false;
        // k is the first empty row here: with rows 1, 2 and 5 filled it is 3, and row 5 raises the
        // warning. Only counts are examined, so a lone interval in a later row does not.
        for (int r = k + 1; r <= 20; ++r)
            if (trigseq[r][1] != 0)
                ignored = true;
        // Answer 0 closes the box and leaves the unused rows in the table; any other answer
        // returns to editing.
        if (!ignored || warningmessage("WARNING : some values not considered, continue ?", 0, 1) == 0) {
            restorescreen(1);
            return;
        }
    }
}
