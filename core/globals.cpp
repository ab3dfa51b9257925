// Definitions of the program-wide variables and their start-up values.
#include "core/globals.h"

// Gives the program-wide state its storage and holds the two functions that set it as a whole.
// Until setdefaults() has run, the numbers are zero and the strings and vectors are empty, so it
// comes before any code that indexes the data arrays. It calls resizedata() itself to give those
// arrays a first size. A data set is then made by calling resizedata(), setting pointcount and
// storing values from index 1 on.
int16_t linktype, linkstate, linkerror, linksilent, retrycount, comfileno, outfileno, tmpfileno;
int16_t comport, baudrate, databits, stopbits, parity, xonxoff, serialreadmode, readmode;
int16_t gpibdevice;
std::string gpibname;
int16_t gpibaddress;
int32_t interfacecode, hpibaddress;
std::array<std::string, 11> linkname;

int16_t trsmode;
float encodercycles;
int16_t chanmode;
float gaina, gainb;
int16_t channelboards, iscstate;
float fastrepetitive, fastincrement, fastperiod;
std::string timemode, breakonoverrange;
int32_t trigseq[22][3];
int16_t motoritem;

int16_t overrangeseen, runended, calcended, syncseen, inststartstop, autotestfailed, keepcrlf;
int16_t autotestheld;
std::string errorruntext;
int32_t readvalues;
float readexpected;
int16_t readcomplete;
std::string readendtext;

// A float holds whole numbers exactly only up to 16777216, which bounds the point counts and
// trigger indices these two can carry.
float pointcount, lastindex;
// These five vectors run in parallel: index i is the same point in each, so they are resized
// together through resizedata().
std::vector<double> abscissa;
std::vector<std::array<double, 3>> chana, chanb;
std::vector<char> flaga, flagb;
std::array<double, 3> drift;
int16_t abscissakind, abscissaus;
std::string abscissaunit;
int16_t arranged, datanotsaved;
std::string datatitle;
std::array<std::string, 13> header;
int32_t dataversion;
int16_t dataincomplete;

std::string inifilename, tmpfilename, datafilename, datadir, filemask, versiontext;
int16_t iniunreadable;
std::string recoverypath;
int32_t recoverylock;
int16_t recoverystate;
int32_t recoveredversion;
std::string recoverynote;

int16_t colorscreen;
std::string showcross, showgrid, graphmode;
int16_t colorbase, logoskipped, menuitem;
std::array<std::string, 17> menuletter;
std::array<int16_t, 17> menuletterpos;
std::array<std::string, 8> trsletter;
std::array<int16_t, 8> trsletterpos;
std::string procname;
std::string helptopic;
int16_t inmainprogram;
int16_t unattended;

int16_t graphrows, graphscreen;
std::array<int16_t, 33> graphcolor;
std::array<int32_t, 32> graphpalette;
std::array<float, 11> stepmantissa;
std::string fmtavg, fmtavglong, fmtavgshort;
int16_t curvesel;
std::string curvetype;
int32_t plotcount;
std::vector<int32_t> plotx;
std::vector<double> ploty;
float plotdirection;
double plotdrift;
int32_t firstpt, lastpt, xfirst, xlast, xrange;
double ymin, ymax, yrange, wleft, wright, wbottom, wtop;
int32_t wwidth;
double wheight, vmarkerbase, hmarkerbase;
float lastkeytime, repeatwindow;
int16_t arrowstep, lastscan;
std::string savedgraphmode;
int16_t markerson, activemarker;
int32_t markera, markerb;
std::array<double, 2> zooma, zoomb;
int32_t prevfirst, prevlast;
double prevymin, prevymax;
double avgcount, avgsum, avgsumsq, avgmean;
float avgstd;
int16_t avgshown;
std::array<std::vector<uint8_t>, 4> markerimage;

std::array<std::string, 5> comportpath;
std::string gpiblibname, printercmd, frontendname;
int32_t printerwait;
double memorybudget;
std::string linktrace;
std::string serialfolders;

// Reallocates the five parallel arrays with assign(), which overwrites old values even when the
// size is unchanged. pointcount is left alone, so the caller must set it to match. An allocation
// failure throws std::bad_alloc, which guard() turns into linkerror.
void resizedata(int32_t n)
{
    // One extra element makes index n valid: 5200 points need 5201 elements. Row 0 stays zero, so
    // a running sum can read row i - 1 even for the first point. A negative n gives just that row
    // instead of wrapping to a huge size.
    size_t size = n < 0 ? 1 : static_cast<size_t>(n) + 1;
    abscissa.assign(size, 0.0);
    chana.assign(size, {0.0, 0.0, 0.0});
    chanb.assign(size, {0.0, 0.0, 0.0});
    flaga.assign(size, ' ');
    flagb.assign(size, ' ');
}

// Plain assignments that release nothing: recoverylock becomes -1 without its descriptor being
// closed. The data arrays are replaced as well, so data and settings must be filled in after this
// call, not before.
void setdefaults()
{
    linktype = 1;
    linkstate = 2;
    linkerror = 0;
    linksilent = 0;
    retrycount = 3;
    comfileno = 1;
    outfileno = 2;
    tmpfileno = 3;
    comport = 1;
    // The variable is an int16_t, so 19200 still fits but nothing above 32767 does.
    baudrate = 9600;
    databits = 8;
    stopbits = 1;
    parity = 0;
    xonxoff = 0;
    serialreadmode = 0;
    readmode = 0;
    gpibdevice = -1;
    gpibname = "QMX";
    gpibaddress = 1;
    interfacecode = 7;
    // With the two values just set this gives 7 * 100 + 1 = 701. It is not linked to them
    // afterwards; a change to either needs the sum made again.
    hpibaddress = interfacecode * 100 + gpibaddress;
    // Entries without a name of their own, 5 to 10, keep a single blank.
    linkname.fill(" ");
    linkname[0] = " ";
    linkname[1] = "RS232-C serial interface";
    linkname[2] = "IEEE-488 National Board ";
    linkname[3] = "HP-IB board from HP     ";
    linkname[4] = "To be defined           ";

    trsmode = 1;
    encodercycles = 0;
    chanmode = 3;
    gaina = gainb = 0;
    channelboards = 2;
    iscstate = 0;
    fastrepetitive = 1;
    fastincrement = 0;
    fastperiod = 0;
    timemode = "SSY";
    breakonoverrange = "YES";
    for (auto& row : trigseq)
        row[0] = row[1] = row[2] = 0;
    // Together with the zeros above: direction 1, start 0, then one sequence of 25 at step 10. The
    // other rows keep count 0.
    trigseq[0][1] = 1;
    trigseq[1][1] = 25;
    trigseq[1][2] = 10;
    motoritem = 1;

    overrangeseen = runended = calcended = syncseen = inststartstop = 0;
    autotestfailed = keepcrlf = 0;
    autotestheld = 0;
    errorruntext.clear();
    readvalues = -1;
    readexpected = 0;
    readcomplete = 1;
    readendtext.clear();

    pointcount = 0;
    lastindex = 0;
    // Makes indices 0..100 valid while pointcount stays 0: there is room, but no points.
    resizedata(100);
    drift = {0.0, 0.0, 0.0};
    abscissakind = 1;
    abscissaus = 0;
    abscissaunit = " ms";
    arranged = 0;
    datanotsaved = 0;
    datatitle.clear();
    dataversion = 0;
    dataincomplete = 0;
    header.fill("");
    header[1] = "QMX7300";
    header[7] = " ";
    // Each column ends below its title in the line before, at characters 17, 32, 47, 62 and 77.
    // The unit agrees with the default abscissaunit.
    header[8] = "             time          val A          cum A          val B          cum B";
    header[9] = "            [ ms]      [10-8 Vs]      [10-8 Vs]      [10-8 Vs]      [10-8 Vs]";
    header[10] = " ";

    inifilename = "QMXDESK.INI";
    iniunreadable = 0;
    tmpfilename = "QMXDESK.TMP";
    datafilename = "QMX.DAT";
    datadir = ".";
    filemask = "*.DAT";
    versiontext = "Program QMXDESK Version 2.2";
    recoverypath.clear();
    recoverylock = -1;
    recoverystate = 0;
    // Cannot equal the starting dataversion of 0, so no recovery file passes for a copy of the
    // data in memory.
    recoveredversion = -1;
    recoverynote.clear();

    colorscreen = 1;
    showcross = "NO";
    showgrid = "YES";
    graphmode.clear();
    // Added to a logical colour to index graphcolor, whose 33 entries leave room for 16 + 16 = 32.
    colorbase = 16;
    logoskipped = 0;
    menuitem = 1;
    // Main menu hot letters and their positions in the labels.
    static const char* const letters[17] = {"",  "C", "G", "S", "T", "A", "P", "L", "D",
                                            "O", "E", "M", "u", "R", "b", "h", "x"};
    // Runs parallel to letters, with entry 0 as filler because menu entries count from 1. The G of
    // entry 2, for instance, is the 13th character of its label, so rewording a label means
    // checking both tables.
    static const int16_t positions[17] = {0, 1, 13, 9, 1, 6, 6, 6, 1, 1, 1, 1, 2, 1, 2, 2, 2};
    for (int i = 0; i <= 16; ++i) {
        menuletter[i] = letters[i];
        menuletterpos[i] = positions[i];
    }
    // Same scheme for the seven trigger source modes, entry 0 unused.
    static const char* const trsl[8] = {"", "T", "S", "I", "L", "R", "E", "X"};
    static const int16_t trsp[8] = {0, 1, 21, 1, 1, 1, 1, 2};
    for (int i = 0; i <= 7; ++i) {
        trsletter[i] = trsl[i];
        trsletterpos[i] = trsp[i];
    }
    procname = "main qmxdesk1";
    helptopic = "main";
    // While this is 1, fatalerror() gives error 7 the full report with procname instead of the
    // bare out of memory text.
    inmainprogram = 1;
    unattended = 0;

    // The graph's tables are filled by initgraph; until then a closed graph.
    graphrows = 30;
    graphscreen = 12;
    graphcolor.fill(0);
    graphpalette.fill(0);
    stepmantissa.fill(0);
    fmtavg = "##########.#";
    fmtavglong = "##.########^^^^";
    fmtavgshort = "##.##^^^^";
    curvesel = 1;
    curvetype = "IY";
    plotcount = 0;
    plotx.assign(11, 0);
    ploty.assign(11, 0.0);
    plotdirection = 1;
    plotdrift = 0;
    firstpt = lastpt = xfirst = xlast = xrange = 0;
    ymin = ymax = yrange = wleft = wright = wbottom = wtop = 0;
    wwidth = 0;
    wheight = vmarkerbase = hmarkerbase = 0;
    lastkeytime = 0;
    repeatwindow = 0.5f;
    arrowstep = 1;
    lastscan = 0;
    savedgraphmode.clear();
    markerson = activemarker = 0;
    markera = markerb = 0;
    zooma = zoomb = {0.0, 0.0};
    prevfirst = prevlast = 0;
    prevymin = prevymax = 0;
    avgcount = avgsum = avgsumsq = avgmean = 0;
    avgstd = 0;
    avgshown = 0;
    for (auto& image : markerimage)
        image.clear();

    // COM numbers start at 1 and the device names at 0: COM1 is /dev/ttyS0 and COM4 is /dev/ttyS3.
    for (int i = 1; i <= 4; ++i)
        comportpath[i] = "/dev/ttyS" + std::to_string(i - 1);
    comportpath[0].clear();
    gpiblibname = "libgpib.so.0";
    printercmd = "lp";
    printerwait = 10000;
    frontendname = "AUTO";
    memorybudget = 0;
    linktrace = "";
    serialfolders = defaultserialfolders;
}
