// The command-line forms: "export" writes a data file as CSV and "plot"
// draws one of its curves for a report. Each reads the file with the
// loader of Save/Load on the default settings, never starts a front end and
// writes its output whole or not at all. The dispatch of every form and the
// text of --help are here too; "run" is in clirun.cpp.
#include "app/cli.h"
#include "app/cliparts.h"
#include "app/clirun.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/errtrap.h"
#include "core/globals.h"
#include "data/csv.h"
#include "data/datafile.h"
#include "data/table.h"
#include "platform/files.h"
#include "report/plot.h"

namespace {

// Carries out a one-shot command by taking its arguments through checks, a load and a single
// write. commandform picks the form, and exportform or plotform then parses its arguments, tests
// what can be judged without the data, calls loadinput, and tests the rest against the loaded
// data. The data set, its title and the chosen curve are globals shared with the table, CSV and
// plot code, so nothing that depends on the data may run before loadinput. Every step hands back
// an exit status, with -1 from parseform and commandform meaning that there is none yet. The
// output is complete in memory before cliwrite is called.
const char* const exportusage = "usage: qmxdesk export FILE.DAT [-o OUT.csv] [--from I] [--to J]";
const char* const plotusage =
    "usage: qmxdesk plot FILE.DAT [--curve A|A-cum|B|B-cum] [-o OUT.png|OUT.svg|OUT.pdf] [--size WxH]";

// The usage checks, the default width and height and the text of clihelp all draw on these two, so
// a change here reaches the help by itself.
constexpr int plotwidth = 960, plotheight = 600;  // the default --size

// The arguments of one form.
struct formargs {
    std::string file;  // the data file
    std::string out;   // -o, empty when not given
    std::string from, to, curve, size;
    // Set only when the option was taken with its value, so the later checks judge given values
    // alone and the defaults stand for the rest. The output name needs no flag, an empty one
    // meaning not given.
    bool hasfrom = false, hasto = false, hascurve = false, hassize = false;
};

// Says what is wrong, then the form's usage line on standard error, and returns the usage status
// so that a caller can report and leave in one return statement.
int usage(const char* line, const std::string& text)
{
    clisay(text);
    std::fprintf(stderr, "%s\n", line);
    return cliusage;
}

// The arguments after the form's name. An option the form does not have,
// a second file or a missing value is a usage error (its status), else -1.
int parseform(int argc, char** argv, bool isplot, formargs& a)
{
    const char* const line = isplot ? plotusage : exportusage;
    // The arguments start at 2, behind the program's name and the form's name.
    for (int i = 2; i < argc; ++i) {
        // Copied before clioption is handed i, so that the messages below name the argument this
        // pass began with.
        const std::string arg = argv[i];
        // As used here, clioption answers 0 for an option taken with its value, 1 for an argument
        // that is not this option and 2 for a missing value.
        int got = clioption(argc, argv, i, "-o", a.out);
        if (got == 1 && !isplot) {
            // Each further option is tried only while the answer is still 1. A 2 from --from
            // therefore survives to the missing-value message instead of being overwritten by the
            // try of --to.
            if ((got = clioption(argc, argv, i, "--from", a.from)) == 0)
                a.hasfrom = true;
            else if (got == 1 && (got = clioption(argc, argv, i, "--to", a.to)) == 0)
                a.hasto = true;
        }
        if (got == 1 && isplot) {
            if ((got = clioption(argc, argv, i, "--curve", a.curve)) == 0)
                a.hascurve = true;
            else if (got == 1 && (got = clioption(argc, argv, i, "--size", a.size)) == 0)
                a.hassize = true;
        }
        if (got == 2)
            return usage(line, clishown(arg) + " needs a value");
        if (got == 0)
            continue;
        // A lone "-" is no option here and is taken as the file name. A data file whose name
        // begins with a dash has to be given with a folder, as in ./-x.DAT.
        if (arg.size() > 1 && arg[0] == '-')
            return usage(line, std::string(isplot ? "plot" : "export") + ": unknown option '" +
                                   clishown(arg) + "'");
        if (!a.file.empty())
            return usage(line, "one data file only: '" + clishown(arg) + "' not understood");
        a.file = arg;
    }
    if (a.file.empty())
        return usage(line, std::string(isplot ? "plot" : "export") + ": no data file given");
    // Callers take any result from 0 up as a status to leave with, so success has to be negative.
    return -1;
}

// A whole number of decimal digits, without sign, below 10^9.
bool wholenumber(const std::string& text, long& value)
{
    // Nine digits reach 999999999 at most, which fits a 32-bit long, so strtol cannot overflow.
    // Base 10 reads "010" as 10, not as octal, and value is left alone when the text is refused.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// The data file in place of the data set, as Save/Load loads it, on the
// default settings. clidone, or clibadinput after saying why.
int loadinput(const std::string& path)
{
    setdefaults();
    if (csvname(path)) {
        clisay(clishown(path) + " is an export, not a data file: give the .DAT it was made from");
        return clibadinput;
    }
    std::string why;
    if (readdatafile(path, why) != 0) {
        // Only these two openings are put in lower case, "File " becoming "file "; another text
        // keeps its first letter.
        if (why.rfind("File ", 0) == 0 || why.rfind("Can ", 0) == 0)
            why[0] = static_cast<char>(why[0] - 'A' + 'a');
        clisay(clishown(why));
        return clibadinput;
    }
    // Set after the load, so that it replaces whatever title the load left; the later messages of
    // both forms name the data by it.
    datatitle = clibasename(path);
    return clidone;
}

// The index texts are checked before the load and their range after it, because the last point is
// known only then.
int exportform(int argc, char** argv)
{
    procname = "exportform";
    formargs a;
    if (const int bad = parseform(argc, argv, false, a); bad >= 0)
        return bad;
    long from = 0, to = 0;
    if (a.hasfrom && !wholenumber(a.from, from))
        return usage(exportusage, "export: --from takes a point index: '" + clishown(a.from) + "' is none");
    if (a.hasto && !wholenumber(a.to, to))
        return usage(exportusage, "export: --to takes a point index: '" + clishown(a.to) + "' is none");
    if (const int loaded = loadinput(a.file); loaded != clidone)
        return loaded;
    // A negative last index counts as 0, so the default start of 0 still passes the range checks
    // and the messages never show a negative end.
    const long last = std::max(tablelast(), 0);
    if (!a.hasto)
        to = last;
    const std::string points = "the points of " + clishown(datatitle) + " are 0 to " + std::to_string(last);
    if (from > last)
        return usage(exportusage,
                     "export: --from " + std::to_string(from) + " is beyond the last point: " + points);
    if (to > last)
        return usage(exportusage,
                     "export: --to " + std::to_string(to) + " is beyond the last point: " + points);
    // Reached only with both ends within the data. With a last point of 42, --from 10 alone gives
    // 10 to 42, while --from 10 --to 5 is refused here.
    if (from > to)
        return usage(exportusage,
                     "export: --from " + std::to_string(from) + " is after --to " + std::to_string(to));
    // Both ends lie between 0 and last, which came from an int, so the casts lose nothing.
    return cliwrite(a.out, csvtext(static_cast<int32_t>(from), static_cast<int32_t>(to)));
}

// Curve name, size and output format are settled before the load, so a wrong argument is reported
// without reading the file. Whether the channel exists can be asked only afterwards.
int plotform(int argc, char** argv)
{
    procname = "plotform";
    formargs a;
    if (const int bad = parseform(argc, argv, true, a); bad >= 0)
        return bad;
    // 1 is A, 2 A-cum, 3 B and 4 B-cum; 0 means no curve was asked for. Case does not count, so
    // "b-CUM" gives 4.
    int sel = 0;
    if (a.hascurve) {
        for (int s = 1; s <= 4; ++s)
            if (::strcasecmp(a.curve.c_str(), s == 1 ? "A" : s == 2 ? "A-cum" : s == 3 ? "B" : "B-cum") == 0)
                sel = s;
        if (sel == 0)
            return usage(plotusage, "plot: unknown curve '" + clishown(a.curve) + "': A, A-cum, B or B-cum");
    }
    long width = plotwidth, height = plotheight;
    if (a.hassize) {
        const size_t x = a.size.find_first_of("xX");
        // The order matters: the missing separator is caught before x is used, and both numbers
        // are filled before they are compared. "800x" fails on its empty height and "8x6x4" on the
        // height "6x4".
        if (x == std::string::npos || !wholenumber(a.size.substr(0, x), width) ||
            !wholenumber(a.size.substr(x + 1), height) || width < plotminside || height < plotminside ||
            width > plotmaxside || height > plotmaxside)
            return usage(plotusage, "plot: --size takes WxH, each " + std::to_string(plotminside) + " to " +
                                        std::to_string(plotmaxside) + ": '" + clishown(a.size) + "' is not");
    }
    // Without -o the plot is FILE.png in the current folder.
    std::string out = a.out;
    if (out.empty()) {
        out = clibasename(a.file);
        // Only the last extension goes: a.b.DAT becomes a.b.png. Without a dot, rfind gives npos
        // and the whole name is kept.
        out = out.substr(0, out.rfind('.')) + ".png";
    }
    // "-" is a PNG on standard output.
    const std::string ext = out == "-" ? ".png" : out.size() >= 4 ? out.substr(out.size() - 4) : "";
    const int format = ::strcasecmp(ext.c_str(), ".png") == 0   ? plotpng
                       : ::strcasecmp(ext.c_str(), ".svg") == 0 ? plotsvg
                       : ::strcasecmp(ext.c_str(), ".pdf") == 0 ? plotpdf
                                                                : 0;
    // 0 stands for no known extension, so no plot format may have that value. A name shorter than
    // four characters, other than "-", ends here too.
    if (format == 0)
        return usage(plotusage, "plot: '" + clishown(out) + "' must end in .png, .svg or .pdf");

    if (const int loaded = loadinput(a.file); loaded != clidone)
        return loaded;
    // The default needs the loaded data: A when it was on, otherwise B. With both off, the check
    // below refuses channel B.
    if (sel == 0)
        sel = tablechannelon(1) ? 1 : 3;
    const int ch = sel <= 2 ? 1 : 2;
    if (!tablechannelon(ch))
        return usage(plotusage, std::string("plot: ") + clishown(datatitle) + " has no channel " +
                                    (ch == 1 ? "A" : "B") + ": it was off in the acquisition");
    // reportplot has no argument for the curve, so the choice is left in this global before the
    // call.
    curvesel = static_cast<int16_t>(sel);
    std::string bytes, why;
    const int drawn = reportplot(format, static_cast<int>(width), static_cast<int>(height), bytes, why);
    // A result of 1 is blamed on the data and gives the bad-input status; any other non-zero
    // result counts as output that could not be made.
    if (drawn == 1) {
        clisay(clishown(datatitle) + ": " + why);
        return clibadinput;
    }
    if (drawn != 0) {
        clisay("can not draw the plot: " + why);
        return clinooutput;
    }
    return cliwrite(out, bytes);
}

}  // namespace

// The option lists are written out again here, so a change to exportusage or plotusage has to be
// repeated by hand.
std::string clihelp()
{
    return std::string("usage: qmxdesk [--help | --version]\n"
                       "       qmxdesk [--window | --terminal] [--desktop]\n"
                       "       qmxdesk export FILE.DAT [-o OUT.csv] [--from I] [--to J]\n"
                       "       qmxdesk plot FILE.DAT [--curve A|A-cum|B|B-cum] [-o OUT.png|OUT.svg|OUT.pdf]\n"
                       "                    [--size WxH]\n"
                       "       qmxdesk run [-s SETTINGS] -o OUT.DAT [--csv OUT.csv]\n"
                       "\n"
                       "The operator program of the QMX7300 two-channel digital integrator: link set-up,\n"
                       "instrument settings, acquisition, data table, data files and graph, in an\n"
                       "80 x 25 text screen. With no arguments it runs in the current folder and keeps\n"
                       "its settings in QMXDESK.INI there. It takes the terminal it was started\n"
                       "from, or opens a window when started without one (FRONTEND AUTO);\n"
                       "--window or --terminal chooses for this start, leaving the setting as it is.\n"
                       "--desktop works in ~/QMXDESK, made when missing (the desktop entry's start).\n"
                       "\n"
                       "export  FILE.DAT as CSV: \"#\" lines describing the acquisition, a row naming\n"
                       "        the columns with their units, then per point its index, abscissa and\n"
                       "        each channel's value, cumulated value (less the drift) and marker;\n"
                       "        to OUT.csv, or standard output. --from and --to choose points I to J.\n"
                       "plot    one curve of FILE.DAT for a report, as the graph screen shows it:\n"
                       "        channel A or B, individual or cumulated (-cum) values less the drift\n"
                       "        (default the first channel, individual); PNG, SVG or PDF by the\n"
                       "        extension of OUT (default FILE.png here), W x H pixels or points\n"
                       "        (default ") +
           std::to_string(plotwidth) + "x" + std::to_string(plotheight) +
           ").\n"
           "run     one acquisition with the settings of SETTINGS (default QMXDESK.INI\n"
           "        here), as the program makes it at start-up and through Data\n"
           "        acquisition with ENTER at Ready: link, trigger mode and channels,\n"
           "        run, read-back, saved as the data file OUT.DAT and, with --csv, as\n"
           "        its export. The progress goes to standard error; SIGINT or SIGTERM\n"
           "        breaks the run as ESC does and what was read is saved. The settings\n"
           "        file is never written.\n"
           "\n"
           "export and plot read no settings file; no form touches the terminal.\n"
           "Exit status: 0 done, 1 the data file cannot be read or is damaged (run:\n"
           "the link or the instrument failed, or the read-back ended early; what\n"
           "arrived is saved), 2 usage (a wrong argument, or points or a curve the file\n"
           "does not have), 3 the output could not be written, 4 run: interrupted by\n"
           "SIGINT or SIGTERM (what was read is saved). See qmxdesk(1).\n";
}

// Returns the exit status of the form named first, or -1 when there is none, which leaves the
// arguments to the caller. Faults and lack of memory raised in a form end here as a message and
// the bad-input status; other exceptions pass through.
int commandform(int argc, char** argv)
{
    if (argc < 2)
        return -1;
    const std::string form = argv[1];
    if (form != "export" && form != "plot" && form != "run")
        return -1;
    try {
        if (form == "run")
            return runform(argc, argv);
        return form == "export" ? exportform(argc, argv) : plotform(argc, argv);
    } catch (const qmxfault& f) {
        // procname holds the routine that last set it, which is why exportform and plotform set it
        // before anything else.
        clisay("error " + std::to_string(f.number) + " in " + procname);
    } catch (const std::bad_alloc&) {
        clisay("out of memory");
    }
    return clibadinput;
}
