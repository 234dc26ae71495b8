// SystemIO::File and NyxUtils::FileFind over the platform's folder listing.
#include "NyxPath.h"

#include "HostPlatform.h"

#include <algorithm>

namespace SystemIO::File {

namespace {

// Walks depth first and appends full paths to out. A folder that cannot be listed adds nothing and
// does not stop the walk.
void Collect(const NyxStringT<wchar_t>& folder, NyxStringViewT<wchar_t> pattern, bool recursive,
             bool includeFolders, std::vector<NyxStringT<wchar_t>>& out)
{
    std::vector<NyxHostPlatform::DirectoryEntry> entries;
    if (!NyxHostPlatform::ListFolder(folder, entries))
        return;
    for (const auto& e : entries) {
        NyxStringT<wchar_t> full = Path::Combine(folder, e.name);
        // The pattern is tested against the entry's own name, not its path.
        if ((!e.directory || includeFolders) && Path::MatchesPattern(e.name, pattern))
            out.push_back(full);
        // The descent does not depend on the match above: sub/a.txt is found even when the name
        // "sub" fails the pattern.
        if (e.directory && recursive)
            Collect(full, pattern, recursive, includeFolders, out);
    }
}

} // namespace

std::vector<NyxStringT<wchar_t>> Find(NyxStringViewT<wchar_t> folder, NyxStringViewT<wchar_t> pattern,
                                      bool recursive, bool includeFolders)
{
    std::vector<NyxStringT<wchar_t>> out;
    Collect(NyxStringT<wchar_t>(folder), pattern, recursive, includeFolders, out);
    // Listing order is up to the file system, so sorting the full paths makes the result
    // repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

bool Delete(NyxStringViewT<wchar_t> path)
{
    return NyxHostPlatform::DeleteFilePath(path);
}

// True for folders as well as files.
bool Exists(NyxStringViewT<wchar_t> path)
{
    NyxHostPlatform::DirectoryEntry entry;
    return NyxHostPlatform::StatPath(path, entry);
}

// Stricter than Exists: a folder is refused, and so is a link, even one that leads to a regular
// file.
bool IsRegularFile(NyxStringViewT<wchar_t> path)
{
    return NyxHostPlatform::IsRegularFilePath(path);
}

NyxUtils::Time GetLastWriteTime(NyxStringViewT<wchar_t> path)
{
    NyxHostPlatform::DirectoryEntry entry;
    return NyxHostPlatform::StatPath(path, entry) ? entry.written : NyxUtils::Time();
}

} // namespace SystemIO::File

namespace NyxUtils {

struct FileFind::Entry : NyxHostPlatform::DirectoryEntry {};

FileFind::FileFind(int options) : options(options) {}

// Defaulted here, where Entry is a complete type, because destroying the entries needs its
// definition.
FileFind::~FileFind() = default;

// Takes a snapshot of the matching names; the second parameter is ignored. No entry is current
// yet, so FindNextFileW must be called before the getters give anything.
bool FileFind::FindFile(NyxStringViewT<wchar_t> pattern, uint32_t)
{
    // Matches are appended below, so those of an earlier search must go first, and next must
    // return to 0.
    Close();
    std::wstring_view all = pattern.View();
    size_t sep = all.size();
    // Stops just after the last separator: for "dir/a.txt" sep falls from 9 to 4, giving the
    // folder "dir/" and the name "a.txt".
    while (sep > 0 && !SystemIO::Path::IsSeparator(all[sep - 1]))
        --sep;
    // "dir/name" lists "dir"; "/name" lists the root; "name" the current folder.
    folder = NyxStringT<wchar_t>(all.substr(0, sep));
    // A lone separator is kept, since an emptied folder would list the current one instead of the
    // root.
    if (folder.GetLength() > 1)
        SystemIO::Path::RemoveBackslash(folder);
    NyxStringT<wchar_t> name(all.substr(sep));
    // "dir/" has no name part and so asks for everything in the folder.
    if (name.IsEmpty())
        name = L"*.*";
    std::vector<NyxHostPlatform::DirectoryEntry> listed;
    if (!NyxHostPlatform::ListFolder(folder, listed))
        return false;
    for (auto& e : listed)
        if (SystemIO::Path::MatchesPattern(e.name, name))
            entries.push_back(Entry{std::move(e)});
    if (options == FileFindSorted)
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return !entries.empty();
}

// Steps to the next entry and tells whether another one follows it. With two entries the calls
// give true, then false, and the second entry is current after that false; callers must use the
// entry before they act on the result.
bool FileFind::FindNextFileW()
{
    if (next >= entries.size())
        return false;
    ++next;
    return next < entries.size();
}

void FileFind::Close()
{
    folder.Empty();
    entries.clear();
    next = 0;
}

const FileFind::Entry* FileFind::Current() const
{
    // next is one past the current entry and never exceeds entries.size(), so the index is valid.
    // The pointer lasts until Close or FindFile clears the entries.
    return next > 0 ? &entries[next - 1] : nullptr;
}

bool FileFind::IsDirectory() const
{
    return Current() && Current()->directory;
}

NyxStringT<wchar_t> FileFind::GetFilePath() const
{
    return Current() ? SystemIO::Path::Combine(folder, Current()->name) : NyxStringT<wchar_t>();
}

NyxStringT<wchar_t> FileFind::GetFileName() const
{
    return Current() ? Current()->name : NyxStringT<wchar_t>();
}

uint64_t FileFind::GetLength() const
{
    return Current() ? Current()->size : 0;
}

NyxUtils::Time FileFind::GetLastWriteTime() const
{
    return Current() ? Current()->written : NyxUtils::Time();
}

} // namespace NyxUtils
