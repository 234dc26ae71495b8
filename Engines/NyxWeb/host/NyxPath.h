#pragma once
// Paths, files, system error texts and folder enumeration: SystemIO::Path, SystemIO::File,
// SystemIO::Error and NyxUtils::FileFind.
//
// Choices made here:
// - The separator is the platform's: '/' here ('\\' and '/' on Windows). "Backslash" in the names
//   means that separator.
// - Path::Combine(a, b) gives b alone when b is absolute or a is empty, and puts exactly one
//   separator between them otherwise. Combine(folder, name, extension) adds ".extension" to the name
//   (a leading dot of the extension is not doubled; an empty extension adds nothing).
// - GetExtension gives the text after the last dot of the last component, without the dot; a name
//   whose only dot is its first character (".profile") has no extension.
// - RemoveBackslash removes one trailing separator in place, but never reduces the root to nothing.
// - Wildcards: '*' is any run of characters, '?' one character, matched against whole names in the
//   file system's letter case; as on Windows, a pattern ending in ".*" also matches names without a
//   dot, so "*.*" matches everything.
// - File::Find(folder, pattern, recursive, includeFolders): full paths sorted by name; with
//   `recursive` subfolders are searched too, with `includeFolders` matching folders are listed too.
// - FileFind(options): option 1 (FileFindSorted) returns entries in name order; 0 in the order the
//   file system gives. The entries "." and ".." are never returned.
#include "NyxString.h"
#include "NyxTime.h"

#include <cstdint>
#include <vector>

namespace SystemIO {

namespace Path {

NyxStringT<wchar_t> Combine(NyxStringViewT<wchar_t> a, NyxStringViewT<wchar_t> b);
NyxStringT<wchar_t> Combine(NyxStringViewT<wchar_t> folder, NyxStringViewT<wchar_t> name,
                            NyxStringViewT<wchar_t> extension);
NyxStringT<wchar_t> GetFileName(NyxStringViewT<wchar_t> path);
NyxStringT<wchar_t> GetExtension(NyxStringViewT<wchar_t> path);
NyxStringT<wchar_t>& RemoveBackslash(NyxStringT<wchar_t>& path);
bool IsSeparator(wchar_t c);
// Whether a name matches a wildcard pattern (see above).
bool MatchesPattern(NyxStringViewT<wchar_t> name, NyxStringViewT<wchar_t> pattern);

} // namespace Path

namespace File {

std::vector<NyxStringT<wchar_t>> Find(NyxStringViewT<wchar_t> folder, NyxStringViewT<wchar_t> pattern,
                                      bool recursive, bool includeFolders);
bool Delete(NyxStringViewT<wchar_t> path);
bool Exists(NyxStringViewT<wchar_t> path);
// True for a regular file itself: not a folder, not a symbolic link (nor another reparse point),
// not a pipe, socket or device. Such a file can be read to its end without waiting on a writer.
bool IsRegularFile(NyxStringViewT<wchar_t> path);
// The zero time when the file does not exist.
NyxUtils::Time GetLastWriteTime(NyxStringViewT<wchar_t> path);

} // namespace File

namespace Error {

// The message text for `code` from the message table of the module named (e.g. L"WININET.DLL"; null
// or empty for the system's own table), in `language` (0 for the default), without the trailing line
// break. Empty when there is no text for the code.
NyxStringT<wchar_t> GetMessageW(uint32_t code, const wchar_t* module, uint16_t language);

} // namespace Error

} // namespace SystemIO

namespace NyxUtils {

enum : int { FileFindUnsorted = 0, FileFindSorted = 1 };

// Enumerates the entries matching a pattern in the manner of MFC's CFileFind:
//     if (find.FindFile(pattern)) { bool more; do { more = find.FindNextFileW(); use(find); } while (more); }
class FileFind {
  public:
    explicit FileFind(int options = FileFindSorted);
    FileFind(const FileFind&) = delete;
    FileFind& operator=(const FileFind&) = delete;
    ~FileFind();

    // `pattern` is a folder path followed by a wildcard name ("dir/*.*"); an empty pattern means
    // "*.*" in the current folder. True when at least one entry matches. `flags` is unused (0).
    bool FindFile(NyxStringViewT<wchar_t> pattern = {}, uint32_t flags = 0);
    // Moves to the next entry; true while more entries follow it.
    bool FindNextFileW();
#ifndef FindNextFile
    bool FindNextFile()
    {
        return FindNextFileW();
    }
#endif
    void Close();

    // The current entry (valid after FindNextFileW).
    bool IsDirectory() const;
    NyxStringT<wchar_t> GetFilePath() const;
    NyxStringT<wchar_t> GetFileName() const;
    uint64_t GetLength() const;
    NyxUtils::Time GetLastWriteTime() const;

  private:
    struct Entry;
    const Entry* Current() const;

    int options;
    NyxStringT<wchar_t> folder;
    std::vector<Entry> entries;
    size_t next = 0; // index of the entry the next FindNextFileW makes current
};

} // namespace NyxUtils
