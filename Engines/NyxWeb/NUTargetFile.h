#pragma once
// The local file of an NU download. The body goes into a temporary file beside the target and
// replaces the target only once it is complete, on disk, and came with status 200; in every other
// case the earlier file stays where it was, byte for byte and with its time. While the new file
// takes its place the earlier one is kept under its ".BAK" name, so that whatever stops the process
// the earlier file is the target or its backup, never a truncated body.
#include "NyxWebAPI.h"

#include <NyxString.h>

namespace NyxWeb::NU {

// The path with the extension of its file name replaced by "BAK" (C:\d\a.dat gives C:\d\a.BAK). The
// dot is looked for in the last path component only, and dots leading a name start no extension,
// so the backup stays beside its own file: a.dat gives a.BAK, readme and .bashrc get ".BAK" appended.
// Exported so that a host names the same file.
NYXWEB_API NyxStringT<wchar_t> BackupName(const NyxStringT<wchar_t>& path);

// Where the body of a download into path is written while it arrives. One fixed name per target,
// so an interrupted run leaves at most this one file, which the next run removes or reuses.
NyxStringT<wchar_t> TemporaryName(const NyxStringT<wchar_t>& path);

// Puts the complete temporary file in place of the target. The earlier target is kept under its
// backup name (unless something of that name exists, which is never touched) until the new file is
// in place, then dropped. False, with the target as it was and the temporary file removed, when the
// new file could not take its place.
bool ReplaceTarget(const NyxStringT<wchar_t>& temporary, const NyxStringT<wchar_t>& target);

// True when something exists at path.
bool PathExists(const NyxStringT<wchar_t>& path);
// Deletes the file at path if it exists; failures are ignored.
void RemoveIfExists(const NyxStringT<wchar_t>& path);

} // namespace NyxWeb::NU
