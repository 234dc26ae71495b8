/*
 * Moves a file aside before a transfer and settles the outcome afterwards. The name MakeBackup
 * returns must be handed to SettleBackup with the final status; an empty name means there is
 * nothing to settle, and path is then left untouched.
 */
#include "NUBackup.h"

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

bool Rename(const NyxStringT<wchar_t>& from, const NyxStringT<wchar_t>& to)
{
    bool renamed = true;
    TRY
    {
        CFile::Rename(from, to);
    }
    CATCH(CFileException, e)
    {
        renamed = false;
        e->Delete();
    }
    END_CATCH
    return renamed;
}

bool StoredNewContent(int status)
{
    return status != 0 && status < 400 && status != 304;
}

} // namespace

NyxStringT<wchar_t> BackupName(const NyxStringT<wchar_t>& path)
{
    const int dot = path.ReverseFind(L'.');
    // In C:\d.x\a the last dot is at 4 but the name starts at 7, so the result is C:\d.x\a.BAK. A
    // path with no dot gives -1 and also lands here.
    if (dot < LastComponentStart(path))
        return path + L".BAK";
    return path.Left(dot + 1) + L"BAK";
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

NyxStringT<wchar_t> MakeBackup(const NyxStringT<wchar_t>& path)
{
    NyxStringT<wchar_t> backup = BackupName(path);
    if (PathExists(backup) || !Rename(path, backup))
        backup.Empty();
    return backup;
}

void SettleBackup(const NyxStringT<wchar_t>& path, const NyxStringT<wchar_t>& backup, int status)
{
    if (backup.IsEmpty())
        return;
    if (StoredNewContent(status)) {
        RemoveIfExists(backup);
        return;
    }
    // The rename fails while something still occupies path, so a partial download has to go first.
    RemoveIfExists(path);
    Rename(backup, path);
}

} // namespace NyxWeb::NU
