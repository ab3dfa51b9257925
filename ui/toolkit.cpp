// Frames, message boxes and keys, drawn on the platform's text screen.
#include "ui/toolkit.h"

#include <cmath>

#include "core/globals.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "ui/keyhelp.h"
#include "ui/numtext.h"
#include "ui/progress.h"

void color(int fg, int bg)
{
    plat::vidcolor(fg, bg);
}

void writeat(int row, int col, std::string_view text)
{
    plat::vidlocate(row, col);
    plat::vidprint(text);
}

void savescreen(int page)
{
    plat::vidpcopy(0, page);
}

void restorescreen(int page)
{
    plat::vidpcopy(page, 0);
}

void clearscreen()
{
    plat::vidcls();
}

int centrecol(int span, int length)
{
    return roundint((span - length) / 2.0);
}

void drawcadre(int top, int bottom, int left, int right, int fg, int bg, int style)
{
    procname = "drawcadre";
    const int w = right - left - 1;
    const std::string edge = w > 0 ? std::string(static_cast<size_t>(w), '\xCD') : std::string();
    const std::string inside = w > 0 ? std::string(static_cast<size_t>(w), ' ') : std::string();
    color(fg, bg);
    writeat(top, left, "\xC9" + edge + "\xBB");
    writeat(bottom, left, "\xC8" + edge + "\xBC");
    color(-1, bg);
    for (int r = top + 1; r <= bottom - 1; ++r)
        writeat(r, left, "\xBA" + inside + "\xBA");
    if (style == 1)
        writeat(top + 2, left, "\xCC" + edge + "\xB9");
    if (right < 79 && bottom < 24) {
        color(-1, 0);
        writeat(bottom + 1, left + 2, std::string(static_cast<size_t>(right - left + 1), ' '));
        for (int r = top + 1; r <= bottom + 1; ++r)
            writeat(r, right + 1, "  ");
    }
    color(-1, bg);
}

namespace {

// The key of a message box: any key, F1 included, as it always was.
int boxkey()
{
    procname = "readkeycode";
    for (;;) {
        const int k = plat::keyget();
        if (k == plat::keyclose)
            return keyesc;
        if (k != plat::nokey)
            return k;
        plat::keywait(-1);
    }
}

}  // namespace

void errormessage(const std::string& text, int page)
{
    procname = "errormessage";
    if (unattended == 1) {
        unattendednote(text);
        return;
    }
    const int save = page == 1 ? 1 : 2;
    savescreen(save);
    drawcadre(10, 15, 5, 75, 4, 7, 2);
    color(0, 7);
    writeat(14, 37, "< OK >");
    color(4, 7);
    writeat(12, centrecol(80, static_cast<int>(text.size())), text);
    clearinkey();
    boxkey();
    restorescreen(save);
}

int warningmessage(const std::string& text, int page, int deflt)
{
    procname = "warningmessage";
    // With no operator the question takes the answer ENTER would give.
    if (unattended == 1) {
        unattendednote(text + (deflt == 1 ? " YES" : " NO"));
        return deflt == 1 ? 0 : 1;
    }
    const int save = page == 1 ? 1 : 2;
    savescreen(save);
    drawcadre(10, 15, 5, 75, 1, 7, 2);
    int focus = deflt;
    int answer = -1;
    while (answer < 0) {
        color(focus == 1 ? 7 : 0, focus == 1 ? 0 : 7);
        writeat(14, 26, "< YES >");
        color(15);
        writeat(14, 28, "Y");
        color(focus == 2 ? 7 : 0, focus == 2 ? 0 : 7);
        writeat(14, 47, "< NO >");
        color(15);
        writeat(14, 49, "N");
        color(1, 7);
        writeat(12, centrecol(80, static_cast<int>(text.size())), text);
        clearinkey();
        for (;;) {
            int k = boxkey();
            if (k == keyenter) {
                answer = focus == 1 ? 0 : 1;
            } else if (k == 'Y' || k == 'y') {
                answer = 0;
            } else if (k == keyesc || k == 'N' || k == 'n') {
                answer = 1;
            } else if (k == keytab || k == keyshifttab) {
                focus = focus == 1 ? 2 : 1;
            } else {
                continue;
            }
            break;
        }
    }
    restorescreen(save);
    return answer;
}

void itemcolor(int item, int focus, int okitem)
{
    procname = "itemcolor";
    if (item == focus)
        color(7, 0);
    else if (item == okitem && focus < okitem)
        color(15, 7);
    else
        color(8, 7);
}

void clearinkey()
{
    procname = "clearinkey";
    while (plat::keyget() != plat::nokey) {
    }
}

int readkeycode()
{
    procname = "readkeycode";
    for (;;) {
        int k = plat::keyget();
        // A closed window ends the dialog as ESC does; the main screen then
        // asks the Exit question.
        if (k == plat::keyclose)
            return keyesc;
        // F1 is no key of any screen: it shows that screen's keys.
        if (k == plat::keyf1) {
            if (showkeyhelp() == plat::keyclose)
                return keyesc;
            procname = "readkeycode";
            continue;
        }
        if (k != plat::nokey)
            return k;
        plat::keywait(-1);
    }
}

int readkeytimed(int timeout_ms)
{
    procname = "readkeytimed";
    int k = plat::keyget();
    if (k != plat::nokey)
        return k;
    plat::keywait(timeout_ms);
    k = plat::keyget();
    return k == plat::nokey ? -1 : k;
}

// The key help box of helptopic, drawn with the toolkit's frame over whatever
// is shown (the graph's picture too), on save page 3 so that every page a
// dialog or a message box keeps stays untouched: rows 3..22, columns 6..74,
// the text from row 6, at most 15 lines of 65 characters.
int showkeyhelp()
{
    constexpr int top = 3, bottom = 22, left = 6, right = 74;
    procname = "showkeyhelp";
    const std::vector<std::string> lines = keyhelptext(helptopic);
    savescreen(3);
    drawcadre(top, bottom, left, right, 0, 3, 1);
    color(15, 3);
    writeat(top + 1, left + 2, "Keys : " + lines[0]);
    color(0, 3);
    for (size_t i = 1; i < lines.size() && i <= 15; ++i)
        writeat(top + 2 + static_cast<int>(i), left + 2, lines[i]);
    color(14, 3);
    writeat(bottom - 1, left + 2, "Any key returns");
    // Any key: taken here, so that it reaches neither the screen below nor
    // a question that screen might ask.
    int k;
    while ((k = plat::keyget()) == plat::nokey)
        plat::keywait(-1);
    restorescreen(3);
    return k;
}
