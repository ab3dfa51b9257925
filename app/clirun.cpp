// qmxdesk run: one acquisition with no operator, with the settings of the
// settings file, through the start-up's link set-up and the run the Data
// Acquisition entry makes (ENTER at Ready), saved as a data file and its CSV.
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "acquisition/run.h"
#include "app/cliparts.h"
#include "app/clirun.h"
#include "app/startup.h"
#include "core/errtrap.h"
#include "core/globals.h"
#include "data/csv.h"
#include "data/datafile.h"
#include "data/table.h"
#include "link/transport.h"
#include "platform/files.h"
#include "platform/frontend.h"
#include "settings/inifile.h"
#include "ui/progress.h"

namespace {

const char* const runusage = "usage: qmxdesk run [-s SETTINGS] -o OUT.DAT [--csv OUT.csv]";

constexpr size_t settingsmax = 1 << 20;  // bytes of a settings file read to learn why it is refused

int usage(const std::string& text)
{
    clisay(text);
    std::fprintf(stderr, "%s\n", runusage);
    return cliusage;
}

// Whether a new file can be put at path: made beside it and dropped again,
// so that a run is never made for an output that could not be written.
int writable(const std::string& path)
{
    plat::newfile nf;
    const int err = plat::createbeside(path, plat::replacerule{}, nf);
    if (err != 0) {
        clisay("can not write " + clishown(path) + ": " + std::strerror(err));
        return clinooutput;
    }
    plat::dropnew(nf);
    return clidone;
}

// The settings of the file in place of the defaults, the file left as it
// is; cliusage after saying why it cannot be had.
int readsettings(const std::string& path)
{
    setdefaults();
    inifilename = path;
    std::string text;
    const int err = plat::readwhole(path, settingsmax, text);
    if (err != 0) {
        clisay("can not read the settings file " + clishown(path) + ": " + std::strerror(err));
        return cliusage;
    }
    linkerror = 0;
    guard([] { ioinit(1); });
    if (linkerror != 0 || iniunreadable != 0) {
        clisay("can not read the settings file " + clishown(path));
        return cliusage;
    }
    return clidone;
}

// Where the link or the instrument stands after the start-up's set-up:
// clidone when the run can go, else clibadinput after naming the cause.
int linkready()
{
    if (linkstate == 2) {
        std::string why = linkreason();
        if (why.empty())
            why = "this link kind can not be opened";
        clisay("can not open the link (" + linkname[linktype >= 1 && linktype <= 10 ? linktype : 0] +
               "): " + why);
        return clibadinput;
    }
    if (linkstate == 1) {
        const std::string where = linktype == 1 ? serialsettings() : "the IEEE-488 device " + gpibname;
        clisay("no answer from the instrument on " + where);
        return clibadinput;
    }
    if (autotestfailed == 1) {
        clisay("the instrument's autotest failed: no run made");
        return clibadinput;
    }
    return clidone;
}

std::string count(double n)
{
    return std::to_string(std::lround(n));
}

// "43 of 500 points read", or "43 points read" where the number due is not
// known: the due rows less row 0, which holds no value of its own.
std::string pointsread()
{
    if (readexpected > 1)
        return count(pointcount) + " of " + count(readexpected - 1) + " points read";
    return count(pointcount) + " points read";
}

const char* signalname(int sig)
{
    return sig == SIGINT ? "SIGINT" : "SIGTERM";
}

// The data set as the data file at path and, when csv is not empty, as its
// export there; the header and title then are those of the saved data, as
// Save/Load leaves them.
int savefiles(const std::string& path, const std::string& csv)
{
    const std::string name = clibasename(path);
    std::string text;
    std::array<std::string, 13> h;
    if (!datafiletext(name, text, h)) {
        clisay("not enough memory for the data file " + clishown(path));
        return clinooutput;
    }
    if (const int w = cliwrite(path, text); w != clidone)
        return w;
    for (int i = 1; i <= 4; ++i)
        header[i] = h[i];
    header[9] = h[9];
    datanotsaved = 0;
    datatitle = dataincomplete == 1 ? name + incompletemark : name;
    if (csv.empty())
        return clidone;
    return cliwrite(csv, csvtext(0, tablelast()));
}

}  // namespace

int runform(int argc, char** argv)
{
    procname = "runform";
    std::string settings = "QMXDESK.INI", out, csv;
    bool hascsv = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        int got = clioption(argc, argv, i, "-s", settings);
        if (got == 1)
            got = clioption(argc, argv, i, "-o", out);
        if (got == 1 && (got = clioption(argc, argv, i, "--csv", csv)) == 0)
            hascsv = true;
        if (got == 2)
            return usage(clishown(arg) + " needs a value");
        if (got == 1)
            return usage(arg.size() > 1 && arg[0] == '-' ? "run: unknown option '" + clishown(arg) + "'"
                                                         : "run: '" + clishown(arg) + "' not understood");
    }
    if (out.empty() || out == "-")
        return usage("run: -o names the data file to save");
    if (csvname(out))
        return usage("run: -o names the data file (.DAT); the export goes to --csv " + clishown(out));
    if (hascsv && csv.empty())
        return usage("run: --csv names the export");
    if (hascsv && csv == out)
        return usage("run: -o and --csv name the same file");
    if (settings.empty())
        return usage("run: -s names the settings file");
    if (const int bad = readsettings(settings); bad != clidone)
        return bad;
    if (const int bad = writable(out); bad != clidone)
        return bad;
    if (hascsv && csv != "-")
        if (const int bad = writable(csv); bad != clidone)
            return bad;

    // From here on no box waits and the signals break the run.
    unattended = 1;
    plat::frontunattended();
    progressphase("opening the link");
    initall();
    if (const int bad = linkready(); bad != clidone) {
        closecom();
        return bad;
    }
    if (const int sig = plat::interruption(); sig != 0) {
        closecom();
        clisay(std::string("interrupted by ") + signalname(sig) + " before the run: nothing acquired");
        return cliinterrupted;
    }

    syncseen = 0;
    readvalues = -1;
    const bool read = runacquire();
    runclose();
    progressend();
    closecom();
    const int sig = plat::interruption();
    if (!read) {
        if (sig != 0) {
            clisay(std::string("interrupted by ") + signalname(sig) +
                   " before the data were read: nothing saved");
            return cliinterrupted;
        }
        const std::string why = lastnote().empty() ? std::string("the run did not start") : lastnote();
        clisay("no data acquired: " + why);
        return clibadinput;
    }

    // What the data are, for the status and the warning after the save.
    int status = clidone;
    std::string warning;
    const std::string points = count(pointcount) + (pointcount == 1 ? " point" : " points");
    if (sig != 0) {
        status = cliinterrupted;
        warning = std::string("interrupted by ") + signalname(sig) + ": " +
                  (readcomplete == 1 ? "the run was broken, " + points + " read"
                                     : "the read-back was ended, " + pointsread());
    } else if (readcomplete != 1) {
        status = clibadinput;
        warning = "the read-back ended early (" + readendtext + "): " + pointsread();
    } else if (!errorruntext.empty() && errorruntext != "Overrange occured") {
        status = clibadinput;
        warning = "the instrument ended the run: " + errorruntext;
    }

    progressphase("saving");
    progressend();
    if (const int w = savefiles(out, hascsv ? csv : std::string()); w != clidone) {
        if (!warning.empty())
            clisay(warning);
        return w;
    }
    if (!warning.empty())
        clisay("warning: " + warning + "; saved in " + clishown(out) + " all the same");
    else
        clisay(points + " saved in " + clishown(out));
    return status;
}
