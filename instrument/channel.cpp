// Channels and gains: reading which channels the instrument has active and
// their gains, the "Channel and gain setting" dialog, and the channel texts
// of the status panel, the data header and the data file.
#include "instrument/channel.h"

#include <algorithm>
#include <cmath>

#include "core/errtrap.h"
#include "core/globals.h"
#include "link/transport.h"
#include "ui/numtext.h"
#include "ui/toolkit.h"

namespace {

// The gains the instrument offers, in steps of the arrow keys.
constexpr float gainlist[10] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};

// Characters pos.. (0-based) of s, fewer or none where s is shorter.
std::string mid(const std::string& s, size_t pos, size_t n)
{
    return pos < s.size() ? s.substr(pos, n) : std::string();
}

// text padded with blanks (or cut) to exactly n characters.
std::string fitto(std::string text, size_t n)
{
    text.resize(n, ' ');
    return text;
}

// A gain as the panel shows it: its number text, then blanks up to 7.
std::string gaintext(float g)
{
    std::string s = numtext(g);
    if (s.size() < 7)
        s.append(7 - s.size(), ' ');
    return s;
}

// The next gain of the list above (up) or below (down) g; the ends stay and a
// gain that is not in the list is not moved.
float gainstep(float g, bool up)
{
    for (int i = 0; i < 10; ++i) {
        if (gainlist[i] != g)
            continue;
        if (up)
            return i < 9 ? gainlist[i + 1] : g;
        return i > 0 ? gainlist[i - 1] : g;
    }
    return g;
}

// The drift text of one channel. The rate is cut down (towards minus
// infinity) to one decimal per second for time data (per ms in fast mode,
// where the abscissa is in us) and to three decimals per pulse otherwise.
// A product that misses a whole number only by the rounding of binary
// fractions (-196.9 / 1000 * 10000 = -1969.0000000000002) counts as that
// number, so that a rate read back from a data file shows as it was written.
double cutdown(double scaled)
{
    const double whole = std::nearbyint(scaled);
    return std::fabs(scaled - whole) <= 1e-9 * std::max(1.0, std::fabs(scaled)) ? whole : std::floor(scaled);
}

std::string drifttext(double rate)
{
    if (abscissakind == 1) {
        const double f = abscissaus == 1 ? 10000.0 : 10.0;  // us data: the rate is per ms
        return "Drift = " + numtext(cutdown(rate * f) / 10.0) + " * 10-8 Vs/s";
    }
    if (abscissakind == 2)
        return "Drift = " + numtext(cutdown(rate * 1000.0) / 1000.0) + " * 10-8 Vs/pls";
    return "";
}

// Sends the channel selection and the gains of the active channels.
void sendchannels()
{
    switch (chanmode) {
    case 1:
        writeqmx("CHA,A");
        writeqmx("SGA,A," + cmdnum(gaina));
        break;
    case 2:
        writeqmx("CHA,B");
        writeqmx("SGA,B," + cmdnum(gainb));
        break;
    case 3:
        writeqmx("CHA,*");
        writeqmx("SGA,A," + cmdnum(gaina));
        writeqmx("SGA,B," + cmdnum(gainb));
        break;
    default: break;
    }
}

const char* const chanfield[4] = {"       ", " A     ", "     B ", " A - B "};

}  // namespace

void readgain(float& gaina_out, float& gainb_out)
{
    procname = "readgain";
    if (linktype == 1)
        guard([] { clearbufrs(); });
    chanmode = 0;
    linkerror = 0;
    std::string w;
    guard([&] { readqmx("STB,4", w); });
    if (linkerror != 0 || w.empty())
        return;
    // Status word 4: characters 5-6 are channel A, 1-2 channel B; "00" means
    // the board is absent.
    if (mid(w, 4, 2) != "00") {
        chanmode += 1;
        std::string g;
        guard([&] { readqmx("RGA,A", g); });
        // A read that failed keeps the gain we had: a 0 here would be sent
        // back to the instrument and stored in the settings file.
        if (linkerror == 0 && !g.empty())
            gaina_out = static_cast<float>(textnum(g));
    }
    if (mid(w, 0, 2) != "00") {
        chanmode += 2;
        std::string g;
        guard([&] { readqmx("RGA,B", g); });
        if (linkerror == 0 && !g.empty())
            gainb_out = static_cast<float>(textnum(g));
    }
}

std::string textcha(int16_t n)
{
    procname = "textcha";
    if (n >= 0 && n <= 2 && linkstate == 0) {
        // A silent instrument tells nothing of its boards: the summary keeps
        // the channels as they were rather than turn them OFF on the panel and
        // in the settings file.
        const int16_t before = chanmode;
        guard([] { readgain(gaina, gainb); });
        if (linkerror == 0 && linksilent != 0)
            chanmode = before;
    }

    std::string summary, texta, textb;
    switch (chanmode) {
    case 1:
        texta = "Channel A : gain =" + gaintext(gaina);
        textb = "Channel B : OFF";
        summary = texta + "-  " + textb;
        break;
    case 2:
        texta = "Channel A : OFF";
        textb = "Channel B : gain =" + gaintext(gainb);
        summary = texta + "  -  " + textb;
        break;
    case 3:
        texta = "Channel A : gain =" + gaintext(gaina);
        textb = "Channel B : gain =" + gaintext(gainb);
        summary = texta + "-  " + textb;
        break;
    default: summary = "Channel A : OFF  -  Channel B : OFF"; break;
    }
    switch (n) {
    case 0: return fitto(summary, 55);
    case 1: return fitto(texta, 35);
    case 2: return fitto(textb, 35);
    case 3: return drifttext(drift[1]);
    case 4: return drifttext(drift[2]);
    default: return "";
    }
}

void comcha()
{
    procname = "comcha";
    savescreen(1);
    const float entrya = gaina, entryb = gainb;
    if (linkstate != 0) {
        errormessage("Can not access QMX7300", 0);
        gaina = entrya;
        gainb = entryb;
        restorescreen(1);
        return;
    }
    readgain(gaina, gainb);
    if (linkerror != 0) {
        errormessage("Can not access QMX7300", 0);
        gaina = entrya;
        gainb = entryb;
        restorescreen(1);
        return;
    }
    if (chanmode == 0) {
        restorescreen(1);
        return;
    }
    // What ESC and "< Cancel >" go back to: the instrument's state at entry.
    const int16_t backmode = chanmode;
    const float backa = gaina, backb = gainb;

    drawcadre(10, 20, 25, 65, 0, 7, 1);
    color(0, 7);
    writeat(11, 33, "Channel and gain setting");
    writeat(14, 32, "active channel : ");
    writeat(16, 32, "gain channel A = ");
    writeat(17, 32, "gain channel B = ");

    int focus = 1;  // 1 channels, 2 gain A, 3 gain B, 4 OK, 5 Cancel
    auto draw = [&] {
        itemcolor(1, focus, 4);
        writeat(14, 49, chanmode >= 1 && chanmode <= 3 ? chanfield[chanmode] : chanfield[0]);
        itemcolor(2, focus, 4);
        writeat(16, 49, chanmode == 1 || chanmode == 3 ? usingtext("####", gaina) : " Off");
        itemcolor(3, focus, 4);
        writeat(17, 49, chanmode == 2 || chanmode == 3 ? usingtext("####", gainb) : " Off");
        itemcolor(4, focus, 4);
        writeat(19, 33, "< OK >");
        itemcolor(5, focus, 4);
        writeat(19, 49, "< Cancel >");
        color(8, 7);
        writeat(14, 58, "\x12");
        writeat(16, 58, "\x12");
        writeat(17, 58, "\x12");
    };

    draw();
    for (;;) {
        const int k = readkeycode();
        if (k == keyup || k == keydown) {
            const bool up = k == keyup;
            if (focus == 1) {
                if (channelboards > 1) {
                    chanmode = static_cast<int16_t>(chanmode + (up ? -1 : 1));
                    if (chanmode < 1)
                        chanmode = 3;
                    if (chanmode > 3)
                        chanmode = 1;
                }
            } else if (focus == 2 && (chanmode == 1 || chanmode == 3)) {
                gaina = gainstep(gaina, up);
            } else if (focus == 3 && (chanmode == 2 || chanmode == 3)) {
                gainb = gainstep(gainb, up);
            }
        } else if (k == keytab) {
            focus = focus % 5 + 1;
        } else if (k == keyshifttab) {
            focus = focus == 1 ? 5 : focus - 1;
        } else if (k == keyenter) {
            if (focus == 5) {
                chanmode = backmode;
                gaina = backa;
                gainb = backb;
            }
            break;
        } else if (k == keyesc) {
            chanmode = backmode;
            gaina = backa;
            gainb = backb;
            break;
        } else {
            continue;
        }
        // The instrument follows every change at once.
        sendchannels();
        draw();
    }
    sendchannels();
    restorescreen(1);
}
