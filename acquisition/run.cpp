// The acquisition run: the checks, the set-up of the instrument, the header
// lines of the new data set, the Ready dialog, the synchronisation, running
// and processing phases with their breaks, and the read-back and decoding.
#include "acquisition/run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "acquisition/abscissa.h"
#include "acquisition/decode.h"
#include "acquisition/memory.h"
#include "acquisition/readback.h"
#include "acquisition/tempfile.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "instrument/channel.h"
#include "instrument/fastmode.h"
#include "instrument/motor.h"
#include "instrument/trigmode.h"
#include "instrument/trigseq.h"
#include "link/status.h"
#include "link/transport.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "ui/numtext.h"
#include "ui/progress.h"
#include "ui/toolkit.h"

namespace {

// The loops that ask the instrument "without delay" (Ready, synchronisation)
// ask it at most this often; a key still answers at once.
constexpr int pollpace_ms = 50;
// The running state asks for status word 1 once the last poll is more than
// this far back.
constexpr double runpoll_s = 1.0;
// The processing is awaited while the instrument answers its status reads,
// and for as long without an answer as the read-back waits for its block:
// retrycount requests, this many seconds of silence each.
constexpr double answerwait_s = 2.0;

int16_t selection;            // button with the focus: 1 OK, 2 Motor, 3 Cancel
bool processingshown;         // the processing texts are on the screen
std::string savedheader[10];  // header lines 1..9 as they were when the dialog opened
double saveddrift[3];         // drift rates, data title and abscissa kind of the data set
std::string savedtitle;       // in memory when the dialog opened: a run that never
int16_t savedkind, savedus;   // started leaves that data set as it was

// A key typed within ms, or 0. The wait is on the keyboard and the link:
// nothing is due from the instrument meanwhile, so characters that arrive
// are stray (a late reply) and are dropped rather than left to wake every
// wait until the next status read would drop them.
int keywithin(int ms)
{
    runprogress();
    if (waitlinkorkey(ms < 0 ? 0 : ms) == 2 && linktype == 1)
        clearbufrs();
    const int k = readkeytimed(0);
    return k < 0 ? 0 : k;
}

// What is left of the pace since `since` (monotonic seconds), in ms.
int paceleft(double since)
{
    const double left = since + pollpace_ms / 1000.0 - plat::monotime();
    return left > 0 ? static_cast<int>(std::ceil(left * 1000.0)) : 0;
}

// Button: the focused one light grey on dark grey, the others dark grey on
// light grey; its hot letter bright white on the button's background.
void button(int row, int col, const char* text, bool focused, int hotcol, const char* hot)
{
    const int bg = focused ? 8 : 7;
    color(focused ? 7 : 8, bg);
    writeat(row, col, text);
    if (hot) {
        color(15, bg);
        writeat(row, hotcol, hot);
    }
}

void drawbuttons()
{
    button(18, 25, "< OK >", selection == 1, 0, nullptr);
    button(18, 39, "< Motor >", selection == 2, 41, "M");
    button(18, 55, "< Cancel >", selection == 3, 57, "C");
}

// The text of a header line with `text` put at columns col.. (1-based),
// the line first padded with blanks when it is shorter.
void putinline(std::string& line, size_t col, const std::string& text)
{
    if (line.size() < col - 1 + text.size())
        line.resize(col - 1 + text.size(), ' ');
    line.replace(col - 1, text.size(), text);
}

// Whether the trigger sequence outlasts one fast-mode period: the sequence
// in ms (count x step over the rows the TRI command carries, that is up to
// the first row without intervals; rows behind such a gap are never sent)
// against the period in us.
bool sequencetoolong()
{
    return static_cast<double>(fastperiod) / 1000.0 < static_cast<double>(trigspan());
}

bool fastactive()
{
    return trsmode == 2 && fastrepetitive > 1;
}

enum runexit { ex_silent, ex_closed };

// The closing steps of every way out that reached the instrument.
void closing()
{
    const bool undecoded = tmpisopen();
    guard([] { tmpclose(); });
    // A file the run created but never decoded is of no use to anyone.
    if (undecoded)
        tmpdiscard();
    writeqmx("FNC,1");
    writeqmx("DSP,, ");
}

bool dataread;  // the run reached its read-back: the data set in memory is new

// The data set in memory before a decoding: the previous one before a run's
// first, the run's own part before a reading again. It comes back when the
// read-back ended early with nothing better.
std::vector<std::array<double, 3>> heldchana, heldchanb;
std::vector<char> heldflaga, heldflagb;
std::vector<double> heldabscissa;  // before the run's abscissae replaced it
float heldpoints;
int32_t heldversion;
int16_t heldincomplete, heldnotsaved, heldarranged;
void putbackdataset();

// Takes the data arrays out of the way of the next decoding (the abscissae
// too, before fillcorx replaces them, with abscissae true).
void holddata(bool abscissae)
{
    heldchana.swap(chana);
    heldchanb.swap(chanb);
    heldflaga.swap(flaga);
    heldflagb.swap(flagb);
    if (abscissae)
        heldabscissa.swap(abscissa);
    heldarranged = arranged;
    heldpoints = pointcount;
    heldversion = dataversion;
    heldincomplete = dataincomplete;
    heldnotsaved = datanotsaved;
}

void releaseheld()
{
    for (auto* v : {&heldchana, &heldchanb}) {
        v->clear();
        v->shrink_to_fit();
    }
    for (auto* v : {&heldflaga, &heldflagb}) {
        v->clear();
        v->shrink_to_fit();
    }
    heldabscissa.clear();
    heldabscissa.shrink_to_fit();
}

void restoreheld()
{
    heldchana.swap(chana);
    heldchanb.swap(chanb);
    heldflaga.swap(flaga);
    heldflagb.swap(flagb);
    pointcount = heldpoints;
    dataversion = heldversion;
    dataincomplete = heldincomplete;
    datanotsaved = heldnotsaved;
}

// The points the read-back should bring: the rows the decoding prepares in
// modes 1 to 5, not known in modes 6 and 7.
float expectedpoints()
{
    if (trsmode < 1 || trsmode > 5 || lastindex < 0)
        return 0;
    return static_cast<float>(std::min<double>(std::round(lastindex) + 1, maxpoints));
}

// The read-back into the temporary file and its decoding.
void readanddecode()
{
    readexpected = expectedpoints();
    if (readmode != 0)
        readdataimd();
    else
        readdatablk();
    endreading();
    guard([] { tmpclose(); });
    if (dataread)
        holddata(false);
    decodedata();
    if (readcomplete == 0 && (dataread ? pointcount < heldpoints : pointcount <= 0 && heldpoints > 0)) {
        // Nothing usable, or less than the part read before: what was in
        // memory stays, and the operator learns why.
        restoreheld();
        if (!dataread) {
            abscissa.swap(heldabscissa);
            putbackdataset();
            arranged = heldarranged;
            errormessage("No data read : " + readendtext + " : last data kept", 0);
        }
        releaseheld();
        return;
    }
    releaseheld();
    dataincomplete = readcomplete == 1 ? 0 : 1;
    datanotsaved = 1;
    dataread = true;
}

// Read-back and decoding, from the end of the running phase or a break of
// the synchronisation wait.
void readback()
{
    if (fastactive())
        arranged = 0;
    color(4, 7);
    writeat(13, 30, errorruntext);
    writeqmx("DSP,,READ");
    color(2, 7);
    writeat(14, 30, "Run terminated ");
    color(1, 7);
    writeat(15, 30, "Data reading in progress     ");
    writeat(17, 30, std::string(24, ' '));
    writeat(18, 25, std::string(45, ' '));
    readanddecode();
}

// The result of the read-back, in view for a moment.
void showresult()
{
    writeqmx("DSP,,END ");
    if (pointcount > 0) {
        color(2, 7);
        // The count stays in view with the result, in the line's blanks.
        std::string text = "Data read : " + cmdnum(pointcount) + " points";
        text.resize(std::max<size_t>(text.size(), 32), ' ');
        writeat(15, 30, text);
    } else {
        color(4, 7);
        writeat(15, 30, "No data read                    ");
    }
    clearinkey();
    selection = 1;
    drawbuttons();
    // The result stays in view long enough to read its count; a key ends
    // the wait and is left for the main screen. No one looks at it in a run
    // with no operator.
    if (unattended == 0)
        plat::keywait(3000);
}

double runstart;        // monotonic seconds the acquisition began
std::string timeshown;  // the run's times as last drawn

// The length of the run in seconds where its settings fix it: a timer
// sequence (modes 1 and 2) without fast mode, whose intervals are ms;
// negative otherwise.
double runlength()
{
    if ((trsmode != 1 && trsmode != 2) || fastactive())
        return -1;
    const int64_t span = trigspan();
    return span > 0 ? static_cast<double>(span) / 1000.0 : -1;
}

// The time since the acquisition began and, while it lasts and its length is
// known, the time left, in the dialog's free row; drawn when it changed.
void showruntime()
{
    const double elapsed = plat::monotime() - runstart;
    std::string text = "Elapsed " + clocktext(std::floor(elapsed));
    const double length = runlength();
    if (!runended && length >= 0)
        text += ", " + clocktext(std::ceil(std::max(length - elapsed, 0.0))) + " left";
    if (text == timeshown)
        return;
    timeshown = text;
    text.resize(40, ' ');
    color(1, 7);
    writeat(16, 30, text);
}

// ms until the shown time turns its next second.
int nextsecond()
{
    const double elapsed = plat::monotime() - runstart;
    return static_cast<int>(std::ceil((std::floor(elapsed) + 1 - elapsed) * 1000.0));
}

// A key typed before the monotonic time `due`, or 0, the shown time
// redrawn meanwhile as it turns each second. It is one wait of the running
// state's loop, not one a second: the instrument's start/stop request breaks
// the acquisition and, after the next poll, the processing.
int keybefore(double due)
{
    for (;;) {
        showruntime();
        const double left = due - plat::monotime();
        const int ms = left > 0 ? static_cast<int>(std::ceil(left * 1000.0)) + 1 : 0;
        const int turn = nextsecond();
        if (ms <= turn)
            return keywithin(ms);
        if (const int k = keywithin(turn))
            return k;
    }
}

// The running state, acquisition then processing, until both phases ended.
void running()
{
    selection = 2;
    bool redraw = true;
    double polltime = 0;
    double answered = plat::monotime();  // the last status read the instrument answered
    for (;;) {
        if (redraw) {
            drawbuttons();
            clearinkey();
            inststartstop = 0;
            processingshown = false;
            polltime = plat::monotime();
            redraw = false;
        }
        if (runended && calcended)
            break;
        // Keys are read on every pass; the passes wait for a key until the
        // next status poll is due.
        int k = keybefore(polltime + runpoll_s);
        if (k == keytab || k == keyshifttab) {
            selection = selection == 2 ? 3 : 2;
            redraw = true;
            continue;
        }
        if (k == keyenter) {
            if (selection == 2)
                commot(0);
            else if (selection == 3)
                k = keyesc;
        }
        if (k == 'M' || k == 'm')
            commot(0);
        if (k == keyesc || k == 'C' || k == 'c' || inststartstop == 1) {
            writeqmx("BRK");
            writeqmx("DSP,,BRK ");
            if (!runended) {
                runended = 1;
                errorruntext = "Run broken";
            } else {
                calcended = 1;
                errorruntext = "Calculation broken";
            }
            color(4, 7);
            writeat(13, 30, errorruntext);
        }
        if (runended && !processingshown) {
            writeqmx("DSP,,CALC");
            color(2, 7);
            writeat(14, 30, "Run terminated ");
            color(1, 7);
            writeat(15, 30, "Data processing in progress ");
            if (!calcended) {
                color(8, 7);
                writeat(17, 30, "ESC : do not wait for it");
            }
            processingshown = true;
        }
        if (std::fabs(plat::monotime() - polltime) > runpoll_s) {
            linkerror = 0;
            readstatus1();
            polltime = plat::monotime();
            if (linkerror == 0 && linksilent == 0)
                answered = polltime;
        }
        // A line that stopped answering (dead, or flooding noise in place
        // of the status words) will not say that the processing ended.
        if (runended && !calcended && polltime - answered > retrycount * answerwait_s) {
            calcended = 1;
            errorruntext = "No answer from QMX7300";
            color(4, 7);
            writeat(13, 30, errorruntext);
        }
    }
    if (overrangeseen == 1) {
        errormessage(errorrun(1, 5), 0);
        writeqmx("CVR,*");
        overrangeseen = 0;
    }
}

// A run that never started: the data set in memory keeps its header, its
// drift correction, its title and the kind of its abscissa.
void putbackdataset()
{
    for (int i = 1; i <= 9; ++i)
        header[i] = savedheader[i];
    drift[1] = saveddrift[1];
    drift[2] = saveddrift[2];
    datatitle = savedtitle;
    abscissakind = savedkind;
    abscissaus = savedus;
}

// Refusals before anything is sent: no link, unsaved data the operator
// keeps, a fast-mode sequence longer than its period.
bool runrefused()
{
    if (linkstate != 0) {
        errormessage("Can not acces QMX7300", 0);
        return true;
    }
    if (datanotsaved != 0 && warningmessage("Last data not saved : continue ?", 0, 1) == 1)
        return true;
    if (fastactive() && fastperiod != 0 && sequencetoolong()) {
        errormessage("The sequence of trigger is too long", 0);
        return true;
    }
    return false;
}

// Copies of what the run changes in the data set in memory, for
// putbackdataset.
void keepdataset()
{
    for (int i = 1; i <= 9; ++i)
        savedheader[i] = header[i];
    saveddrift[1] = drift[1];
    saveddrift[2] = drift[2];
    savedtitle = datatitle;
    savedkind = abscissakind;
    savedus = abscissaus;
}

// The run window with the configuration it will run.
void drawrunwindow()
{
    drawcadre(5, 22, 15, 75, 0, 7, 1);
    color(0, 7);
    writeat(6, 39, "Data acquisition");
    readgain(gaina, gainb);
    color(0, 7);
    writeat(8, 17, textcha(0));
    writeat(9, 17, texttr(trsmode));
    if (trsmode >= 1 && trsmode <= 5) {
        const std::string seq = texttri();
        writeat(10, 17, "Trigger : " + (seq.size() >= 49 ? seq.substr(0, 46) + ".." : seq));
    }
}

// Both status words; false when the first is not answered.
bool instrumentanswers()
{
    std::string reply;
    readqmx("STB,1", reply);
    if (linkerror) {
        errormessage("Can not acces QMX7300", 0);
        return false;
    }
    readqmx("STB,2", reply);
    return true;
}

// The trigger sequence of modes 1 to 5, sent again while the instrument
// refuses it, up to retrycount times; false when it never takes it. A new
// sequence-driven data set starts without drift correction and untitled.
bool sendsequence()
{
    if (trsmode < 1 || trsmode > 5)
        return true;
    int attempt = 0;
    for (;;) {
        ++attempt;
        writeqmx("TRI," + texttri());
        if (readstatus1() != 6)
            break;
        if (attempt > retrycount) {
            errormessage("Trigger sequence not valid", 0);
            return false;
        }
    }
    drift[1] = 0;
    drift[2] = 0;
    datatitle = "UNTITLED";
    return true;
}

// The read-back mode, CUM,0 (the data set's cumulated values are this
// program's own sums), FNC,0, the end-of-data character 26 of a block, the
// fast mode and the break on overrange.
void sendsettings()
{
    writeqmx(readmode != 0 ? "IMD,1" : "IMD,0");
    writeqmx("CUM,0");
    writeqmx("FNC,0");
    writeqmx("EOD,26");
    if (fastactive())
        writeqmx("CMS," + cmdnum(fastrepetitive) + "," + cmdnum(fastincrement) + "," +
                 (timemode == "SSY" ? "0" : "1"));
    writeqmx(std::string("NBO,") + (breakonoverrange == "YES" ? "0" : "1"));
}

// The header lines of the new data set and the kind of its abscissa.
void writeheader()
{
    header[1] = "QMX7300 :   " + plat::datetext() + "   " + plat::timetext();
    header[2] = std::string(header[1].size(), '=');
    header[3] = textcha(1);
    if (header[3].find("OFF") == std::string::npos)
        header[3] += textcha(3);
    header[4] = textcha(2);
    if (header[4].find("OFF") == std::string::npos)
        header[4] += textcha(4);
    header[5] = texttr(trsmode);
    header[6] = trsmode >= 1 && trsmode <= 5 ? "Trigger : " + texttri() : std::string(79, ' ');
    // The fast-mode settings of this run; later changes of them do not
    // describe these data.
    header[7] = fastheaderline(0);
    if (trsmode == 1 || trsmode == 2) {
        putinline(header[8], 10, "    time");
        abscissakind = 1;
    } else if (trsmode >= 3 && trsmode <= 5) {
        putinline(header[8], 10, "position");
        abscissakind = 2;
    } else if (trsmode == 6 || trsmode == 7) {
        putinline(header[8], 10, " trigger");
        abscissakind = 2;
    }
    putinline(header[9], 14, abscissaunit.substr(0, 3));
    abscissaus = abscissakind == 1 && fastactive() ? 1 : 0;
}

// The temporary file for the read-back; false, with the data set put back,
// when it cannot be created.
bool opentemporary()
{
    linkerror = 0;
    guard([] { tmpcreate(); });
    if (linkerror) {
        errormessage("Unable to open temporary file : run not possible", 0);
        putbackdataset();
        return false;
    }
    return true;
}

// Ready: the operator or the instrument's start/stop key starts the run;
// false, with the data set put back, when the operator cancels.
bool readytostart()
{
    selection = 1;
    runended = 0;
    calcended = 0;
    errorruntext.clear();
    writeqmx("DSP,,RDY ");
    if (unattended == 1)
        return true;  // with no operator, as ENTER on OK

    bool start = false;
    bool redraw = true;
    double lastpoll = plat::monotime();
    while (!start) {
        if (redraw) {
            drawcadre(12, 19, 20, 70, 0, 7, 2);
            color(1, 7);
            writeat(14, 30, "Ready to start");
            drawbuttons();
            clearinkey();
            redraw = false;
        }
        const int k = keywithin(paceleft(lastpoll));
        bool cancel = k == keyesc || k == 'C' || k == 'c';
        if (k == keytab || k == keyshifttab) {
            selection = static_cast<int16_t>(k == keytab ? selection % 3 + 1 : (selection + 1) % 3 + 1);
            redraw = true;
            continue;
        }
        if (k == 'M' || k == 'm')
            commot(0);
        if (k == keyenter) {
            if (selection == 1)
                start = true;
            else if (selection == 2)
                commot(0);
            else
                cancel = true;
        }
        if (cancel) {
            writeqmx("DSP,, ");
            putbackdataset();
            return false;
        }
        if (start)
            break;
        lastpoll = plat::monotime();
        if (readstatus2() == 6)
            start = true;
    }
    return true;
}

// The start; false, with the data set put back, when an encoder mode finds
// the encoder position not initialised.
bool startrun()
{
    // An overrange in the status read right after the start belongs to this
    // run: the flag is cleared before it, never after.
    overrangeseen = 0;
    writeqmx("RUN");
    if (readstatus1() == 6 && trsmode >= 3 && trsmode <= 5) {
        errormessage("Run not started : encoder position not initialized", 0);
        writeqmx("DSP,, ");
        putbackdataset();
        return false;
    }
    return true;
}

// Modes 2 and 7 wait for the synchronisation signal; false when ESC broke
// the wait.
bool synchronised()
{
    if (trsmode != 2 && trsmode != 7)
        return true;
    writeqmx("DSP,,SYNC");
    color(1, 7);
    writeat(14, 30, "Wait for synchronisation signal");
    for (;;) {
        const double last = plat::monotime();
        if (readstatus1() == 1 || runended)
            break;
        if (keywithin(paceleft(last)) == keyesc) {
            writeqmx("BRK");
            writeqmx("DSP,,BRK ");
            errorruntext = "Run broken";
            writeat(14, 30, std::string(32, ' '));
            return false;
        }
    }
    writeat(14, 30, std::string(31, ' '));
    return true;
}

// The running state's first texts.
void showrunning()
{
    writeqmx("DSP,,RUN ");
    color(1, 7);
    writeat(14, 30, "Run in progress");
    runstart = plat::monotime();
    timeshown.clear();
}

// From the set-up to the end of the read-back. Returns ex_closed when the
// closing steps are due, ex_silent when the run ended before anything was sent.
runexit runsteps()
{
    if (runrefused())
        return ex_silent;
    keepdataset();
    drawrunwindow();
    if (!instrumentanswers() || !sendsequence())
        return ex_closed;
    sendsettings();
    writeheader();
    if (!opentemporary() || !readytostart() || !startrun())
        return ex_closed;
    if (!synchronised()) {
        // The abscissae of whatever the instrument still returns, so that
        // the decoding never meets those of the previous run.
        holddata(true);
        fillcorx();
        readback();
        return ex_closed;
    }
    showrunning();
    // Not guarded: a fault here ends the program with its report.
    holddata(true);
    fillcorx();
    running();
    readback();
    return ex_closed;
}

runexit runend = ex_silent;  // how runsteps ended, for runclose

}  // namespace

bool runacquire()
{
    procname = "runqmx";
    savescreen(1);
    dataread = false;
    readcomplete = 1;
    readendtext.clear();
    runend = runsteps();
    return dataread;
}

std::string incompletetext()
{
    // readexpected counts row 0, the zero baseline, which is never read.
    const std::string got = cmdnum(pointcount);
    if (readexpected > 1)
        return "Data incomplete : " + got + " of " + cmdnum(readexpected - 1) + " points read";
    return "Data incomplete : " + got + " points read";
}

bool runaskagain()
{
    procname = "runaskagain";
    if (!dataread || readcomplete == 1)
        return false;
    return warningmessage(incompletetext() + " : read again ?", 0, 1) == 0;
}

void runreadagain()
{
    procname = "runreadagain";
    // A line that went away, or failed the read-back for any reason but
    // the operator's ESC, is opened again first, as the Communications
    // dialog opens it: a hung-up line's descriptor stays dead otherwise.
    if (linkstate != 0 || (!readendtext.empty() && readendtext != "ESC")) {
        closecom();
        linkstate = 2;
        if (opencom() == 0) {
            linkstate = 1;
            if (linktype == 1)
                clearbufrs();
            if (testcom() == 0)
                linkstate = 0;
        }
    }
    color(4, 7);
    writeat(13, 30, std::string(40, ' '));
    color(1, 7);
    writeat(15, 30, "Data reading in progress     ");
    linkerror = 0;
    guard([] { tmpcreate(); });
    readanddecode();
}

void runclose()
{
    procname = "runqmx";
    releaseheld();
    if (dataread) {
        if (dataincomplete == 1 && datatitle.find(incompletemark) == std::string::npos)
            datatitle += incompletemark;
        showresult();
    }
    if (runend == ex_closed)
        closing();
    restorescreen(1);
}

void runqmx()
{
    if (runacquire())
        while (runaskagain())
            runreadagain();
    runclose();
}
