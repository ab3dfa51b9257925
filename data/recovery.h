// The recovery copy of data that were read back and not saved: a data file
// (RECOVER.DAT, or RECOVER1.DAT .. RECOVER9.DAT for further copies of the
// program in the same folder) in the data folder, held by a lock.
#pragma once
#include <string>

// The names a recovery copy may take, slot 0 .. 9.
std::string recoveryname(int slot);

// At start-up: takes the lock of a slot in datadir, preferring one whose
// file an earlier run left (recoverystate 1, recoverynote then says when
// that run was and how to load it) to a free one. A slot another running
// copy holds is neither reported nor touched. Without a slot (no folder to
// write, every slot held) there is no recovery copy.
void recoveryclaim();

// Brings the recovery copy up to date: written, with the same atomic write
// as a save, when the data set is unsaved and changed since the copy was
// written. 0 up to date (or nothing to keep), else the errno of the failure
// (ENOLCK without a slot, ENOMEM when the file could not be built).
int recoverysync();

// The copy of the data in memory goes: they were saved, or another data set
// was loaded. A file an earlier run left stays until a run replaces it.
void recoverydrop();

// Whether path names the recovery file this copy holds.
bool isrecoveryfile(const std::string& path);

// Brings the copy up to date at the end of the program, without a screen,
// and tells where the unsaved data are as a line for standard error ("" when
// there are none).
std::string recoveryfinal();
