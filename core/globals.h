// The program-wide state of QMXDESK: every setting, the mirror of the
// instrument's configuration, the link state, the data set in memory and the
// screen state, grouped by the subsystem that owns each variable.
// setdefaults() gives every one of them its start-up value.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// ---- Instrument link (link/) ----
extern int16_t linktype;        // 1 RS-232-C, 2 IEEE-488, 3 HP-IB (never opens), 4 to be defined
extern int16_t linkstate;       // 0 communications OK, 1 open but not verified, 2 not open or lost
extern int16_t linkerror;       // set by a failed link or file step; callers test it right after
extern int16_t linksilent;      // 1 after a serial read got no reply on an open line, 0 after a reply
extern int16_t retrycount;      // sends of one command to a silent serial line
extern int16_t comfileno;       // file number of the serial channel
extern int16_t outfileno;       // file number of data files and printer output
extern int16_t tmpfileno;       // file number of the temporary and settings files
extern int16_t comport;         // COM1..COM4
extern int16_t baudrate;        // serial baud rate
extern int16_t databits;        // 7 or 8
extern int16_t stopbits;        // 1 or 2
extern int16_t parity;          // 0 none, 1 even, 2 odd
extern int16_t xonxoff;         // "X ON/OFF" of the serial dialog, kept only
extern int16_t serialreadmode;  // read-back over serial: 0 block, 1 immediate
extern int16_t readmode;        // read-back of a run: 0 block, else immediate
extern int16_t gpibdevice;      // descriptor from the GPIB find; negative when not found
extern std::string gpibname;    // device name for the GPIB find
extern int16_t gpibaddress;     // IEEE-488 primary address 0..31
extern int32_t interfacecode;   // HP-IB interface select code
extern int32_t hpibaddress;     // interfacecode * 100 + gpibaddress
extern std::array<std::string, 11> linkname;  // display names by linktype, 24 characters

// ---- Instrument configuration as last set by the operator (instrument/) ----
extern int16_t trsmode;               // trigger source mode 1..7
extern float encodercycles;           // cycles n per turn in mode 5
extern int16_t chanmode;              // 1 A only, 2 B only, 3 A and B
extern float gaina, gainb;            // gains sent with SGA
extern int16_t channelboards;         // channel boards the instrument reports
extern int16_t iscstate;              // internal short circuit: 0 none, 1 A, 2 B, 3 both
extern float fastrepetitive;          // fast mode repetitions; fast mode when trsmode 2 and > 1
extern float fastincrement;           // fast mode increment
extern float fastperiod;              // fast mode period, us
extern std::string timemode;          // "SSY" or "IFT"
extern std::string breakonoverrange;  // "YES" or "NO "
extern int32_t
    trigseq[22][3];  // row 0: (direction, start); rows 1..20: (count, step); row 21 stays 0; column 0 unused
extern int16_t motoritem;  // current item 1..4 of the motor dialog

// ---- Instrument status flags, from the status words (link/) ----
extern int16_t overrangeseen;   // STB,1 reported an overrange
extern int16_t runended;        // acquisition phase over, or broken
extern int16_t calcended;       // processing over, or broken
extern int16_t syncseen;        // index or synchronisation signal received
extern int16_t inststartstop;   // start/stop key pressed at the instrument
extern int16_t autotestfailed;  // the instrument reported a failed autotest
extern int16_t autotestheld;  // 1 during start-up: the main screen, not readstatus2, shows a failed autotest
extern int16_t keepcrlf;      // serial replies keep their line end while set
extern std::string errorruntext;  // last run error or break message
extern int32_t readvalues;  // data lines the read-back stored so far (a value of one channel each); -1 before
                            // one started
extern float readexpected;  // points the last read-back should have brought; 0 not known (modes 6, 7)
extern int16_t readcomplete;     // 1 when the last read-back reached the instrument's end of its data
extern std::string readendtext;  // why the last read-back ended early, for the operator; empty when complete

// ---- Data set in memory (acquisition/, data/) ----
extern float pointcount;                          // points at indices 1..pointcount; 0 none
extern float lastindex;                           // last trigger index of the coming run; -1 too big
extern std::vector<double> abscissa;              // ms, us (fast mode), pulses or trigger number
extern std::vector<std::array<double, 3>> chana;  // [i][1] individual, [i][2] cumulated, 1e-8 V.s
extern std::vector<std::array<double, 3>> chanb;
extern std::vector<char> flaga, flagb;      // '!' overrange, else ' '
extern std::array<double, 3> drift;         // drift rate of A (1) and B (2)
extern int16_t abscissakind;                // 1 time, 2 position or trigger number
extern int16_t abscissaus;                  // 1 when the time abscissa is in us (a fast-mode run)
extern std::string abscissaunit;            // " ms", " us" or "pls"
extern int16_t arranged;                    // 1 when fast-mode data were rearranged
extern int16_t datanotsaved;                // 1 from a run's end until a save
extern std::string datatitle;               // name shown for the data in memory
extern std::array<std::string, 13> header;  // lines 1..10 describe the data set
extern int32_t dataversion;  // counts the changes of the data set in memory (run, arrangement, drift, load)
extern int16_t dataincomplete;  // 1 when the data set in memory is a read-back that ended early

// ---- Files and names ----
extern std::string inifilename;   // "QMXDESK.INI"
extern int16_t iniunreadable;     // 1 when the settings file is there but could not be read: never written
extern std::string tmpfilename;   // "QMXDESK.TMP"
extern std::string datafilename;  // current data file name
extern std::string datadir;       // current data folder, "." or ending in "/"
extern std::string filemask;      // mask of the file browser
extern std::string versiontext;   // shown by the About box
extern std::string recoverypath;  // the recovery file this copy of the program holds; empty none
extern int32_t recoverylock;      // descriptor of the lock on it, -1 none
extern int16_t
    recoverystate;  // 0 no file, 1 one an earlier run left (not the data in memory), 2 the copy of them
extern int32_t recoveredversion;  // the dataversion the recovery file holds, -1 none
extern std::string recoverynote;  // what the main screen says of a file an earlier run left; empty once said

// ---- Display (core/, graph/) ----
extern int16_t colorscreen;                     // 1 colour, 0 black and white
extern std::string showcross, showgrid;         // graph options "YES"/"NO"
extern std::string graphmode;                   // "VGA" or "EGA43"
extern int16_t colorbase;                       // graph colour set: 16 colour, 0 black and white
extern int16_t logoskipped;                     // -1 when a key interrupted the logo
extern int16_t menuitem;                        // selected main menu entry 1..16
extern std::array<std::string, 17> menuletter;  // hot letter of each main menu entry
extern std::array<int16_t, 17> menuletterpos;   // its 1-based position in the label
extern std::array<std::string, 8> trsletter;    // hot letters of the trigger source menu
extern std::array<int16_t, 8> trsletterpos;
extern std::string procname;   // operation running now, for the fatal error report
extern std::string helptopic;  // screen whose keys F1 shows: "main", "graph", ...; other = the dialogs' keys
extern int16_t inmainprogram;  // 1 while the main program's own steps run, 0 inside an operation it started
extern int16_t
    unattended;  // 1 in a run with no operator (qmxdesk run): boxes go to standard error, Ready starts

// ---- Graph display (graph/) ----
extern int16_t graphrows;                     // text rows of the graphics screen: 30 VGA, 43 EGA43
extern int16_t graphscreen;                   // graphics mode: 12 for 640 x 480, 9 for 640 x 350
extern std::array<int16_t, 33> graphcolor;    // colour map by colorbase + logical colour
extern std::array<int32_t, 32> graphpalette;  // 16..31: red + 256 green + 65536 blue, 0..63 each
extern std::array<float, 11> stepmantissa;    // axis step mantissa by leading digit of the range
extern std::string fmtavg;                    // "##########.#", value of an average
extern std::string fmtavglong;                // "##.########^^^^", a mean too wide for fmtavg
extern std::string fmtavgshort;               // "##.##^^^^", a deviation too wide for fmtavg
extern int16_t curvesel;                      // 1 individual A, 2 cumulated A, 3 individual B, 4 cumulated B
extern std::string curvetype;                 // "I"/"C", then "Y" automatic or " " zoomed vertical range
extern int32_t plotcount;                     // last index of plotx/ploty; -1 after a memory shortage
extern std::vector<int32_t> plotx;            // abscissa of each plotted point, rounded
extern std::vector<double> ploty;             // drift-corrected value of each point, 1e-8 V.s
extern float plotdirection;                   // +1 abscissa increasing over the data, -1 decreasing
extern double plotdrift;                      // drift of the plotted channel per abscissa unit
extern int32_t firstpt, lastpt;               // index range of the plot arrays in the view
extern int32_t xfirst, xlast, xrange;         // plotx(firstpt), plotx(lastpt), their difference
extern double ymin, ymax, yrange;             // vertical range of the view, 1e-8 V.s
extern double wleft, wright, wbottom, wtop;   // world window on the plot viewport
extern int32_t wwidth;                        // wright - wleft, rounded
extern double wheight;                        // wtop - wbottom
extern double vmarkerbase;                    // world y where vertical marker lines start
extern double hmarkerbase;                    // world x where horizontal marker lines start
extern float lastkeytime;                     // timer at the last arrow key, seconds since midnight
extern float repeatwindow;                    // seconds within which a repeated arrow counts as held
extern int16_t arrowstep;                     // points per arrow press: 1, 3, 5 ... 100
extern int16_t lastscan;                      // scan code of the last two-character key
extern std::string savedgraphmode;            // graphmode before black and white; empty before
extern int16_t markerson;                     // 1 while the markers are shown
extern int16_t activemarker;                  // 0 marker (cursor) A active, 1 B
extern int32_t markera, markerb;              // plot index of marker A and B; 0 not placed yet
extern std::array<double, 2> zooma, zoomb;    // zoom cursors A and B: world x, y
extern int32_t prevfirst, prevlast;           // view before the last zoom change; both 0 none
extern double prevymin, prevymax;
extern double avgcount, avgsum, avgsumsq, avgmean;       // the last average between the markers
extern float avgstd;                                     // its standard deviation
extern int16_t avgshown;                                 // nonzero while an average is on the bottom row
extern std::array<std::vector<uint8_t>, 4> markerimage;  // marker lines: solid, dashed vertical, horizontal

// ---- Linux settings (settings/) ----
extern std::array<std::string, 5> comportpath;  // device of COM1..COM4
extern std::string gpiblibname;                 // GPIB library, soname or absolute path
extern std::string printercmd;                  // print command and its arguments, split at blanks
extern int32_t printerwait;                     // ms a print command may go without reading, or take to end
extern std::string frontendname;                // "AUTO", "TERMINAL" or "WINDOW"
extern double memorybudget;                     // bytes for data; 0 = what the system has available
extern std::string linktrace;                   // file the link exchanges are appended to; empty = no trace
extern std::string serialfolders;               // folders the serial device list looks in, blank-separated
constexpr const char* defaultserialfolders = "/dev/serial/by-id /dev";

// Every variable above to its start-up value; the arrays to their start-up sizes.
void setdefaults();

// Resizes the data arrays to indices 0..n, contents discarded.
void resizedata(int32_t n);
