/*
 * Names and moves the files involved in storing a download. ReplaceTarget sets the old target
 * aside, moves the finished temporary file in, and then either drops the backup or moves it back.
 */
#include "NUTargetFile.h"

#include <afx.h>
#include <windows.h>

#include <algorithm>

namespace NyxWeb::NU {

namespace {

// Both separators, so that the rule holds for paths written either way.
int LastComponentStart(const NyxStringT<wchar_t>& path)
{
    // ReverseFind gives -1 when a separator is absent, so a bare file name starts at 0.
    return std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')) + 1;
}

// The first character of the name that is not a leading dot.
int NameStemStart(const NyxStringT<wchar_t>& path)
{
    int at = LastComponentStart(path);
    while (at < path.GetLength() && path.GetAt(at) == L'.')
        ++at;
    return at;
}

bool Move(const NyxStringT<wchar_t>& from, const NyxStringT<wchar_t>& to, DWORD flags)
{
    return MoveFileExW(from, to, flags | MOVEFILE_WRITE_THROUGH) != FALSE;
}

} // namespace

NyxStringT<wchar_t> BackupName(const NyxStringT<wchar_t>& path)
{
    const int dot = path.ReverseFind(L'.');
    // In C:\d.x\readme the last dot is at 4 but the name starts at 7, so the dot belongs to the
    // folder and .BAK is appended. In a.dat the dot at 1 lies past the start 0, and the result is
    // a.BAK.
    if (dot < NameStemStart(path))
        return path + L".BAK";
    return path.Left(dot + 1) + L"BAK";
}

NyxStringT<wchar_t> TemporaryName(const NyxStringT<wchar_t>& path)
{
    return path + L".download";
}

bool PathExists(const NyxStringT<wchar_t>& path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void RemoveIfExists(const NyxStringT<wchar_t>& path)
{
    if (!PathExists(path))
        return;
    TRY
    {
        CFile::Remove(path);
    }
    CATCH(CFileException, e)
    {
        e->Delete();
    }
    END_CATCH
}

bool ReplaceTarget(const NyxStringT<wchar_t>& temporary, const NyxStringT<wchar_t>& target)
{
    const NyxStringT<wchar_t> backup = BackupName(target);
    // True only if this call made the backup, so the later steps never move or delete a file that
    // already had that name.
    const bool backedUp = PathExists(target) && !PathExists(backup) && Move(target, backup, 0);
    // Replacing must be allowed because the target is still in place when the backup name was
    // taken or the first move failed.
    if (!Move(temporary, target, MOVEFILE_REPLACE_EXISTING)) {
        if (backedUp)
            Move(backup, target, 0);
        RemoveIfExists(temporary);
        return false;
    }
    if (backedUp)
        RemoveIfExists(backup);
    return true;
}

} // namespace NyxWeb::NU
