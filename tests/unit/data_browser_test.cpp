// The Save/Load dialog and its folder listing on real folders: the field
// editing rules, the file mask and folder checks, the listing's
// entries, counts, cap, scrolling and moves, and save and load from the
// dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/globals.h"
#include "data/browser.h"
#include "platform/frontend.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "tests/support/scratch.h"
#include "ui/toolkit.h"

namespace fs = std::filesystem;

namespace {

const fs::path fixtures = fs::path(__FILE__).parent_path() / "datafiles";

void touch(const fs::path& p)
{
    std::ofstream f(p);
}

// Row r of the listing inside its frame (columns 1..79), trailing blanks
// removed.
std::string rowtext(int r)
{
    std::string s = plat::vidtext(r).substr(0, 79);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

bool onscreen(const std::string& text)
{
    for (int r = 1; r <= 25; ++r)
        if (plat::vidtext(r).find(text) != std::string::npos)
            return true;
    return false;
}

class DataBrowser : public ::testing::Test {
  protected:
    scratch::folder tmp{"browser"};
    const fs::path dir = tmp.path();
    void SetUp() override
    {
        plat::frontstart(plat::fe_headless);
        setdefaults();
        plat::keydiscard();
        datadir = dir.string() + "/";
    }
    void TearDown() override { plat::keydiscard(); }
    // Runs the dialog with the keys; the dialog ends or the keys run out
    // with its screen still drawn.
    // A box of the save or load (whentext) is answered with whenkeys.
    static void dialog(const std::vector<int>& keys, const std::string& whentext = "",
                       const std::vector<int>& whenkeys = {})
    {
        color(7, 0);
        clearscreen();
        plat::keyscript(keys);
        if (!whentext.empty())
            plat::keywhen(whentext, whenkeys);
        try {
            transfertdata();
        } catch (const plat::starved&) {
        }
    }
    static std::vector<int> text(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }
    static std::vector<int> join(std::vector<int> a, const std::vector<int>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST(DataBrowserMask, NormalisedAndMatchedWithoutCase)
{
    struct norm {
        const char* typed;
        const char* kept;
    };
    for (const norm& n :
         {norm{"", "*.*"}, norm{"DATA", "DATA.*"}, norm{".DAT", "*.DAT"}, norm{"ABCDEFGHIJ.T", "ABCDEFGH.T"},
          norm{"ABC.", "ABC."}, norm{"run*.dat", "run*.dat"}, norm{"x.json", "x.jso"}})
        EXPECT_EQ(normalmask(n.typed), n.kept) << n.typed;
    struct match {
        const char* mask;
        const char* name;
        bool hit;
    };
    for (const match& m :
         {match{"*.DAT", "run1.dat", true}, match{"*.dat", "RUN1.DAT", true},
          match{"*.DAT", "run1.txt", false}, match{"*.*", "README", true}, match{"DATA.*", "data", true},
          match{"*.DAT", ".hidden.DAT", false}, match{"R?N*.D*", "rUn7.dAt", true}})
        EXPECT_EQ(maskmatch(m.mask, m.name), m.hit) << m.mask << " " << m.name;
}

TEST_F(DataBrowser, FieldsTypingBackspaceAndCancel)
{
    datafilename = "QMX.DAT";
    // Typing after the dialog opens replaces the name; Backspace keeps it.
    dialog(join(text("Run2"), {keybackspace, 'x'}));
    EXPECT_EQ(datafilename, "Runx");
    EXPECT_TRUE(onscreen("File's name : Runx"));
    plat::keydiscard();
    dialog(join({keybackspace}, text("b")));
    EXPECT_EQ(datafilename, "Runb");
    plat::keydiscard();
    // At most 12 characters; ESC puts back what the dialog opened with.
    dialog(join(text("abcdefghijklmnop"), {keyesc}));
    EXPECT_EQ(datafilename, "Runb");
    plat::keydiscard();
    dialog(text("abcdefghijklmnop"));
    EXPECT_EQ(datafilename, "abcdefghijkl");
    plat::keydiscard();
    // Control codes (Ctrl+K, Ctrl+Z) type nothing into any field.
    dialog({'r', 11, 'u', 26, 'n', keyshifttab, 11, keyshifttab, 1, '*'});
    EXPECT_EQ(datafilename, "run");
    EXPECT_EQ(datadir.find('\x0b'), std::string::npos);
    EXPECT_EQ(filemask, "*");
}

TEST_F(DataBrowser, MaskAndFolderChecks)
{
    fs::create_directory(dir / "Sub");
    datadir = dir.string() + "/Sub";
    // Opening adds the "/"; the case of the folder is kept.
    dialog({keyshifttab, keyshifttab});
    EXPECT_EQ(datadir, dir.string() + "/Sub/");
    EXPECT_TRUE(onscreen("File's spec.: *.DAT"));
    plat::keydiscard();
    dialog(join({keyshifttab, keyshifttab}, join(text(".dat"), {keytab})));
    EXPECT_EQ(filemask, "*.dat");
    plat::keydiscard();
    // A mask with a folder in it is refused: emptied, focus stays.
    dialog(join({keyshifttab, keyshifttab}, join(text("a/b.dat"), {keytab})));
    EXPECT_EQ(filemask, "");
    EXPECT_EQ(plat::vidcell(12, 30).bg, 0);  // still the focused field
    plat::keydiscard();

    // A folder that does not exist, or a file, is emptied and keeps the focus;
    // empty is the current folder.
    for (const std::string& bad :
         {dir.string() + "/none", dir.string() + "/Sub/../nofolder", std::string("C:\\DATA")}) {
        setdefaults();
        datadir = dir.string() + "/";
        dialog(join({keyshifttab}, join(text(bad), {keytab})));
        EXPECT_EQ(datadir, "") << bad;
        EXPECT_EQ(plat::vidcell(13, 30).bg, 0) << bad;
        plat::keydiscard();
    }
    touch(dir / "plain");
    datadir = (dir / "plain").string();
    dialog({keyesc});
    EXPECT_EQ(datadir, (dir / "plain").string());  // ESC puts the entry value back
    plat::keydiscard();
    dialog({});
    EXPECT_EQ(datadir, fs::current_path().string() + "/");
}

TEST_F(DataBrowser, UnreadableFolderIsRefusedAsAnOrdinaryUser)
{
    fs::create_directory(dir / "closed");
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "closed").c_str(), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            std::_Exit(30);
        datadir = (dir / "closed").string();
        plat::keydiscard();
        dialog({});
        std::_Exit(datadir == fs::current_path().string() + "/" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ::chmod((dir / "closed").c_str(), 0700);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(DataBrowser, ListingEntriesAndPicks)
{
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "a_folder_of_many_letters");
    fs::create_directory(dir / ".hiddenfolder");
    fs::create_directory_symlink(dir / "sub", dir / "tosub");
    touch(dir / "run1.dat");
    touch(dir / "B.DAT");
    touch(dir / "notes.txt");
    touch(dir / ".hidden.DAT");
    touch(dir / "measurement_of_the_year.dat");
    touch(dir / "sub" / "inner.DAT");
    // ENTER on < DIR > (focus 6): the listing, then ESC, ESC.
    dialog({keytab, keytab, keytab, keyenter});
    EXPECT_EQ(rowtext(2), "\xBA <..>               a_folder_of_~.<D>  sub...........<D>  tosub.........<D>");
    EXPECT_EQ(rowtext(3), "\xBA B.DAT              measurement~       run1.dat");
    EXPECT_EQ(rowtext(4), "\xBA  3 files,  4 subdirectories found");
    EXPECT_EQ(rowtext(24).substr(0, 40), "\xBA           < OK >          ..Use arrows");
    EXPECT_EQ(plat::vidcell(2, 3).bg, 0);  // entry 1 selected
    plat::keydiscard();

    // Picking the long name keeps it whole; the dialog's focus stays on DIR.
    dialog({keytab, keytab, keytab, keyenter, keydown, keyright, keyenter});
    EXPECT_EQ(datafilename, "measurement_of_the_year.dat");
    EXPECT_FALSE(onscreen("Use arrows"));
    EXPECT_EQ(plat::vidcell(16, 46).bg, 0);
    plat::keydiscard();
    // ... and a load refuses it rather than load a cut name.
    dialog({keytab, keytab, keyenter}, "File's name not valid", {keyenter});
    EXPECT_TRUE(onscreen("Save/Load data"));
    plat::keydiscard();

    // Into the linked folder, then up again with <..>, then pick inner.DAT
    // from sub: the folder moves are kept when the file is picked.
    setdefaults();
    datadir = dir.string() + "/";
    dialog({keytab, keytab, keytab, keyenter, keyright, keyright, keyright, keyenter});
    EXPECT_TRUE(onscreen("inner.DAT"));
    plat::keydiscard();
    datadir = dir.string() + "/";
    dialog({keytab, keytab, keytab, keyenter, keyright, keyright, keyright, keyenter, keyenter, keyright,
            keyright, keyenter, keyright, keyenter});
    EXPECT_EQ(datadir, dir.string() + "/sub/");
    EXPECT_EQ(datafilename, "inner.DAT");
    plat::keydiscard();
    // Cancel of the listing undoes its moves.
    datadir = dir.string() + "/";
    dialog({keytab, keytab, keytab, keyenter, keyright, keyright, keyenter, 'c'});
    EXPECT_EQ(datadir, dir.string() + "/");
    plat::keydiscard();
    // At the root there is no parent entry.
    datadir = "/";
    dialog({keytab, keytab, keytab, keyenter});
    EXPECT_FALSE(onscreen("<..>"));
}

TEST_F(DataBrowser, ParentOfRelativeFolders)
{
    fs::create_directories(dir / "x" / "y");
    const fs::path home = fs::current_path();
    fs::current_path(dir / "x");
    // "./y/" and "y/" go up to "./"; "./" goes up to the real folder above.
    for (const auto& [from, showsy] :
         {std::pair<std::string, bool>{"./y/", true}, {"y/", true}, {"./", false}}) {
        datadir = from;
        plat::keydiscard();
        dialog({keytab, keytab, keytab, keyenter, keyenter});
        EXPECT_TRUE(onscreen("Use arrows")) << from;
        EXPECT_EQ(onscreen("y.............<D>"), showsy) << from;
        EXPECT_EQ(onscreen("x.............<D>"), !showsy) << from;
    }
    fs::current_path(home);
}

TEST_F(DataBrowser, ListingKeepsAThousandAndScrollsByRows)
{
    for (int i = 0; i < 1005; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%04d.DAT", i);
        touch(dir / name);
    }
    dialog({keytab, keytab, keytab, keyenter});
    EXPECT_EQ(rowtext(22), "\xBA  999 files, One subdirectory found (more not listed)");
    EXPECT_EQ(rowtext(2).substr(0, 40), "\xBA <..>               f0000.DAT          ");
    plat::keydiscard();
    // 20 rows are shown: the 21st Down scrolls by one row, Up on the top
    // row scrolls back.
    std::vector<int> keys = {keytab, keytab, keytab, keyenter};
    for (int i = 0; i < 20; ++i)
        keys.push_back(keydown);
    dialog(keys);
    EXPECT_EQ(rowtext(2).substr(0, 40), "\xBA f0003.DAT          f0004.DAT          ");
    EXPECT_EQ(rowtext(21).substr(0, 40), "\xBA f0079.DAT          f0080.DAT          ");
    EXPECT_EQ(plat::vidcell(21, 3).bg, 0);
    plat::keydiscard();
    for (int i = 0; i < 20; ++i)
        keys.push_back(keyup);
    dialog(keys);
    EXPECT_EQ(rowtext(2).substr(0, 40), "\xBA <..>               f0000.DAT          ");
    EXPECT_EQ(plat::vidcell(2, 3).bg, 0);
}

TEST_F(DataBrowser, SaveAndLoadFromTheDialog)
{
    // ENTER in the name field saves; the dialog closes on success.
    pointcount = 3;
    datanotsaved = 1;
    dialog(join(text("RUN7"), {keyenter}), "File RUN7.DAT saved", {keyenter});
    EXPECT_TRUE(fs::exists(dir / "RUN7.DAT"));
    EXPECT_EQ(datanotsaved, 0);
    EXPECT_FALSE(onscreen("Save/Load data"));
    plat::keydiscard();
    // A failed load keeps the dialog open, redrawn.
    dialog(join(text("NONE"), {keytab, keytab, keyenter}), " not found", {keyenter});
    EXPECT_TRUE(onscreen("Save/Load data"));
    EXPECT_TRUE(onscreen("< LOAD >"));
    plat::keydiscard();
    fs::copy_file(fixtures / "BOTH.DAT", dir / "both.dat");
    dialog(join(text("BOTH"), {keytab, keytab, keyenter}), "File both.dat loaded", {keyenter});
    EXPECT_EQ(pointcount, 4);
    EXPECT_EQ(datafilename, "both.dat");
}

}  // namespace
