// The temporary file of a run (tmpfilename, QMXDESK.TMP, in the current
// folder): written during the read-back, read by the decoding, then removed.
#pragma once
#include <cstddef>
#include <string_view>

// tmpcreate removes whatever carries the name (a planted link is never
// followed) and creates the file afresh; it faults when it cannot. tmpwrite
// appends the bytes as they are, tmpclose writes out what is buffered and
// closes (a fault when the writing failed); both do nothing when no file is
// open.
void tmpcreate();
void tmpwrite(std::string_view bytes);
void tmpclose();
bool tmpisopen();

// tmpopenread opens the file for reading, without waiting: it faults when
// nothing carries the name (53), when the name is not a plain file (64) or
// cannot be read (70). tmpreadline gives the next line without its end (CR
// LF, CR or LF; character 26 ends the file), valid until the next call; false
// at the end of the file, a fault when reading fails. tmpendread closes it,
// and does nothing when it is not open.
void tmpopenread();
bool tmpreadline(std::string_view& line);
void tmpendread();

// tmpremove removes whatever carries the name, a fault when it is there and
// cannot be removed; tmpdiscard removes it without a word.
void tmpremove();
void tmpdiscard();
