// Folder listing, file status and deletion over the wide Win32 file functions.
#include "HostPlatform.h"

#include <windows.h>

namespace NyxHostPlatform {

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t SizeOf(DWORD high, DWORD low)
{
    return (static_cast<uint64_t>(high) << 32) | low;
}

// Takes loose values because the listing and the single-path query deliver them in different
// structures.
void Fill(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, DirectoryEntry& entry)
{
    entry.directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.size = entry.directory ? 0 : SizeOf(sizeHigh, sizeLow);
    entry.written = NyxUtils::Time::FromFileTime(written);
}

} // namespace

bool ListFolder(NyxStringViewT<wchar_t> folder, std::vector<DirectoryEntry>& entries)
{
    // Builds the search pattern: "C:\data" becomes "C:\data\*", and an empty folder becomes ".\*",
    // the current one.
    std::wstring pattern(folder.View());
    if (pattern.empty())
        pattern = L".";
    if (pattern.back() != L'\\' && pattern.back() != L'/')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    const HANDLE find = FindFirstFileW(pattern.c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // a folder with no entry at all
    // FindFirstFileW has already delivered one entry, so the body runs before the next is fetched.
    // The continue below jumps to the loop's condition and so still moves on.
    do {
        const std::wstring_view name(found.cFileName);
        if (name == L"." || name == L"..")
            continue;
        DirectoryEntry entry;
        entry.name = NyxStringT<wchar_t>(found.cFileName);
        Fill(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow, found.ftLastWriteTime, entry);
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return true;
}

bool StatPath(NyxStringViewT<wchar_t> path, DirectoryEntry& entry)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    // The view need not end in a zero, which the system call requires, hence the copy into a
    // wstring.
    if (path.IsEmpty() ||
        !GetFileAttributesExW(std::wstring(path.View()).c_str(), GetFileExInfoStandard, &data))
        return false;
    Fill(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime, entry);
    return true;
}

bool IsRegularFilePath(NyxStringViewT<wchar_t> path)
{
    if (path.IsEmpty())
        return false;
    const DWORD attributes = GetFileAttributesW(std::wstring(path.View()).c_str());
    // The failure value is tested first because it has all bits set and is no real attribute set.
    // Symbolic links are reparse points, so a link to a file is refused.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) ==
               0;
}

bool DeleteFilePath(NyxStringViewT<wchar_t> path)
{
    // DeleteFileW does not remove folders, so a folder's path gives false.
    return !path.IsEmpty() && DeleteFileW(std::wstring(path.View()).c_str()) != FALSE;
}

} // namespace NyxHostPlatform
