#pragma once
// The backup of an NU download's local file: made before the transfer by renaming the file to its
// ".BAK" name, and afterwards either dropped (the new content is in place) or put back.
#include <NyxString.h>

namespace NyxWeb::NU {

// The path with the extension of its file name replaced by "BAK" (C:\d\a.dat gives C:\d\a.BAK). The
// dot is looked for in the last path component only, so the backup stays beside the file: a file
// name without a dot gets ".BAK" appended.
NyxStringT<wchar_t> BackupName(const NyxStringT<wchar_t>& path);

// Renames the file at path to its backup name and returns that name; empty when no backup was made
// (something of that name exists already, and is left alone, or the rename failed).
NyxStringT<wchar_t> MakeBackup(const NyxStringT<wchar_t>& path);

// After the transfer: a status that stored new content (nonzero, below 400, not 304) drops the
// backup; any other puts it back in place of whatever is at path. Failures are ignored.
void SettleBackup(const NyxStringT<wchar_t>& path, const NyxStringT<wchar_t>& backup, int status);

// True when something exists at path.
bool PathExists(const NyxStringT<wchar_t>& path);
// Deletes the file at path if it exists; failures are ignored.
void RemoveIfExists(const NyxStringT<wchar_t>& path);

} // namespace NyxWeb::NU
