// Files, folders and the memory budget as the program uses them: a whole
// file read with a cap, lines with the line ends the program accepts, a
// folder listed with each entry's kind, a new file made beside the one it
// replaces and put in its place in one step, appending, and the memory the
// system has. Every call answers 0 or the errno of what failed.
#pragma once
#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What carries a name.
enum filekind { kindnone = 0, kindfile = 1, kindfolder = 2, kindlink = 3, kindother = 4 };

// The answer of fileopenread for a name that is there but no plain file (a
// folder, a FIFO, a device).
constexpr int errnotplain = EINVAL;

struct fileinfo {
    filekind kind = kindnone;
    unsigned mode = 0;  // permission bits (07777)
    unsigned uid = 0, gid = 0;
};

// What carries path: the name itself (followlink false, so a link is
// kindlink) or what a link leads to. 0, ENOENT when nothing does, or errno.
int filelook(const std::string& path, bool followlink, fileinfo& info);

// One entry of a folder: its name and its kind, a link taken as what it
// leads to (kindother for a link that leads nowhere).
struct folderentry {
    std::string name;
    filekind kind;
};
// Every entry of folder ("" is the current one), "." and ".." included, in
// the order the folder keeps them.
int listfolder(const std::string& folder, std::vector<folderentry>& entries);

// The current folder, and path with no link, "." or ".." left in it (what
// it leads to must be there); empty when it cannot be told.
std::string currentfolder();
std::string realname(const std::string& path);
// The user's home folder ($HOME, else the password entry's); empty when
// neither tells.
std::string homefolder();
// Makes path the current folder, making the folder first when it is missing.
int enterfolder(const std::string& path);

// ---- reading ----

// Opens path for reading without waiting (a FIFO must not hold the program):
// a name that is no plain file is refused with errnotplain; a link is
// followed only with followlink (else ELOOP).
int fileopenread(const std::string& path, bool followlink, int& fd);
// Up to size bytes into buf; got is 0 at the end of the file.
int fileread(int fd, char* buf, size_t size, size_t& got);
void fileclose(int fd);

// The whole of a plain file (links followed) into text. A file longer than
// cap gives EFBIG with its first cap bytes; a read that fails gives its
// errno with what was read before it.
int readwhole(const std::string& path, size_t cap, std::string& text);

// Lines of an open file. A line ends at CR LF, a lone CR or a lone LF;
// character 26 ends the file as it ended files on the PC. A line longer than
// cap (0: no limit) keeps its first cap bytes and is marked toolong, the rest
// of it skipped. A read that fails ends the lines with error set.
struct linefile {
    int fd = -1;
    size_t cap = 0;
    std::string line;      // the line just read by nextline, without its end
    bool toolong = false;  // it ran past cap
    int error = 0;         // errno of the read that ended the lines, 0 none
    std::vector<char> buf;
    size_t pos = 0, len = 0;
    bool ended = false, skiplf = false;
};
void linesstart(linefile& f, int fd, size_t cap);
// The next line, where it lies in f's buffer (gathered in f.line when it
// spans two reads of the file) and valid until the next call; false when
// there is none left (or f.error).
bool nextview(linefile& f, std::string_view& line);
// The next line into f.line, as nextview reads it.
bool nextline(linefile& f);

// ---- writing ----

// Creates path for writing, exclusively: EEXIST when anything carries the
// name, so that a link planted there is never written through.
int filecreate(const std::string& path, int& fd);
// Opens path for appending, made when missing; a link, a folder, a FIFO or a
// device is refused.
int fileappend(const std::string& path, int& fd);
// Writes all of bytes (ENOSPC when the disk takes none of a write).
int filewrite(int fd, std::string_view bytes);
// Writes bytes in one call, as an appended line must go to stay whole; a
// part written is EFBIG.
int filewriteonce(int fd, std::string_view bytes);
// Removes what carries the name: ENOENT when nothing did.
int fileremove(const std::string& path);

// ---- holding a name ----

// Opens path (made when missing, never through a link) and takes an
// exclusive lock on it without waiting: EWOULDBLOCK when another process
// holds it. The lock lasts until fileclose(fd) or the end of the process,
// however it ends; a child started by a program never inherits it.
int filelock(const std::string& path, int& fd);

// ---- replacing a file ----

// What a replacement does with the name it replaces.
struct replacerule {
    // A link at the name: its file is replaced, beside it, and a link that
    // leads nowhere is refused (false: the link itself is replaced and the
    // file it leads to stays).
    bool followlink = false;
    // Anything there but a plain file is refused (false: only a folder is;
    // a FIFO or a device gives way to the new file).
    bool plainonly = false;
};

// The new file of a replacement while it is written.
struct newfile {
    int fd = -1;
    std::string folder;  // where it goes: "" for the current folder, else ending in "/"
    std::string name;    // the name it replaces in that folder
    std::string tmp;     // its hidden name, empty while it has none
    int mode = -1;       // the old file's permission bits and owner, -1 none
    int uid = -1, gid = -1;
};

// Makes the new file for path, beside the file it replaces: a plain file
// the user may not write and a folder are refused, and the old file's mode
// and owner carry over (a new name takes 0666 less the umask). The file has
// no name while it is written, where the file system can (so that a kill
// meanwhile leaves nothing); elsewhere it has a hidden name
// ".<name>.<number>.tmp", made exclusively and never through a link, and
// those an earlier run left are removed first.
int createbeside(const std::string& path, const replacerule& rule, newfile& f);
// Writes text into the new file, puts it on disk and only then in place of
// the old one, in one step, and puts the folder's new entry on disk: the old
// file stays whole until the new one is complete. On a failure the new file
// is gone and the old one as it was.
int putinplace(newfile& f, std::string_view text);
// Gives the new file up: nothing of it stays.
void dropnew(newfile& f);

// ---- memory ----

// Bytes of memory the system has available (MemAvailable), 0 when it
// cannot be told.
double memavailable();

}  // namespace plat
