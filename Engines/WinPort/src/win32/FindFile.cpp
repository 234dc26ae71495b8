// FindFirstFileW / FindNextFileW / FindClose: a snapshot of the matching entries of one directory,
// taken when the search starts, in name order ("." and ".." first, as Windows lists them).
#include "ErrnoMapping.h"
#include "FileInfo.h"
#include "KernelObject.h"
#include "Path.h"
#include "Utf8.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <mutex>
#include <vector>

using namespace WinPort;

namespace {

class FindObject : public KernelObject {
  public:
    // The entries are fixed from here on, so the position is the only state that changes and needs
    // the lock.
    explicit FindObject(std::vector<WIN32_FIND_DATAW> entries) : entries(std::move(entries)) {}
    // Makes CloseHandle and DuplicateHandle refuse a search handle; FindClose is what removes it.
    bool ClosedByCloseHandle() const override { return false; }

    bool Next(WIN32_FIND_DATAW& out)
    {
        std::lock_guard lock(mutex);
        if (next >= entries.size())
            return false;
        out = entries[next++];
        return true;
    }

  private:
    std::mutex mutex;
    const std::vector<WIN32_FIND_DATAW> entries;
    size_t next = 0; // guarded by mutex
};

wchar_t Fold(wchar_t c)
{
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Compares without regard to case and remembers the last star, so that a mismatch can go back to
// it. With mask "*.txt" and name "a.b.txt", the first dot matches but "b" does not fit "t"; the
// star then takes one more character at a time until ".txt" lines up with the end.
bool Match(std::wstring_view mask, std::wstring_view name)
{
    size_t m = 0, n = 0, starMask = std::wstring_view::npos, starName = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == L'?' || Fold(mask[m]) == Fold(name[n]))) {
            ++m, ++n;
        } else if (m < mask.size() && mask[m] == L'*') {
            starMask = m++;
            starName = n;
        } else if (starMask != std::wstring_view::npos) {
            // Retries from just after the star, with the star covering one character more than
            // before. Since starName only grows, the loop ends.
            m = starMask + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the mask match nothing, so "abc*" accepts "abc".
    while (m < mask.size() && mask[m] == L'*')
        ++m;
    return m == mask.size();
}

// A name without a '.' also matches as if it ended in one, so "*.*" and "*." find "README".
bool MatchesMask(std::wstring_view mask, const std::wstring& name)
{
    // A name that has a dot gets no second try, so "*." rejects "a.txt".
    return Match(mask, name) || (name.find(L'.') == std::wstring::npos && Match(mask, name + L"."));
}

bool HasWildcard(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

WIN32_FIND_DATAW EntryOf(const std::wstring& name, const FileInfo& info)
{
    WIN32_FIND_DATAW entry{};
    entry.dwFileAttributes = info.attributes;
    entry.ftCreationTime = info.creationTime;
    entry.ftLastAccessTime = info.lastAccessTime;
    entry.ftLastWriteTime = info.lastWriteTime;
    // The size is split into two 32-bit halves: 0x100000005 gives high 1 and low 5.
    entry.nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
    entry.nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFF);
    // Copies at most MAX_PATH - 1 characters; the zeroed entry supplies the terminator, and a
    // longer name is cut.
    name.copy(entry.cFileName, std::min<size_t>(name.size(), MAX_PATH - 1));
    return entry;
}

int Rank(const wchar_t* name)
{
    if (std::wstring_view(name) == L".")
        return 0;
    return std::wstring_view(name) == L".." ? 1 : 2;
}

// Names that differ only in case compare as equal, so their order among themselves is unspecified.
bool NameOrder(const WIN32_FIND_DATAW& a, const WIN32_FIND_DATAW& b)
{
    if (Rank(a.cFileName) != Rank(b.cFileName))
        return Rank(a.cFileName) < Rank(b.cFileName);
    const std::wstring_view x(a.cFileName), y(b.cFileName);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                        [](wchar_t p, wchar_t q) { return Fold(p) < Fold(q); });
}

// The entries of `folder` whose names match; false with the last error set when it cannot be read.
bool ListMatches(const std::string& folder, std::wstring_view mask, std::vector<WIN32_FIND_DATAW>& entries)
{
    DIR* directory = ::opendir(folder.c_str());
    if (!directory) {
        // A missing folder, or a file in its place, is a path error; ERROR_FILE_NOT_FOUND is left
        // to FindFirstFileW for a folder that holds no match.
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
        return false;
    }
    while (const dirent* item = ::readdir(directory)) {
        // The mask is compared with the wide name, but the file is queried by its original bytes,
        // relative to the open directory, so no full path has to be built.
        const std::wstring name = Utf8ToWide(item->d_name);
        FileInfo info;
        // Entries that vanish meanwhile, or dangling links, are left out.
        if (MatchesMask(mask, name) && QueryFileInfo(::dirfd(directory), item->d_name, 0, info))
            entries.push_back(EntryOf(name, info));
    }
    ::closedir(directory);
    std::sort(entries.begin(), entries.end(), NameOrder);
    return true;
}

} // namespace

extern "C" HANDLE WINAPI FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    std::string path;
    if (!NativePath(fileName, path))
        return INVALID_HANDLE_VALUE;
    if (!findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string mask = slash == std::string::npos ? path : path.substr(slash + 1);
    // A path that ends in a slash names no entry to look for.
    if (mask.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Wildcards count only in the last component; the folder part is opened literally.
    if (HasWildcard(folder)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<WIN32_FIND_DATAW> entries;
    if (!ListMatches(folder, Utf8ToWide(mask), entries))
        return INVALID_HANDLE_VALUE;
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>(std::move(entries));
    // Cannot fail, as the list was just found not to be empty. It moves the position on, so
    // FindNextFileW starts at the second entry.
    search->Next(*findData);
    SetLastError(ERROR_SUCCESS);
    return AddHandle(std::move(search));
}

extern "C" BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData)
{
    // The shared pointer keeps the search alive for this call even if another thread closes the
    // handle meanwhile.
    const auto search = LookupHandleAs<FindObject>(find);
    if (!search)
        return Fail(ERROR_INVALID_HANDLE);
    if (!findData)
        return Fail(ERROR_INVALID_PARAMETER);
    return search->Next(*findData) ? TRUE : Fail(ERROR_NO_MORE_FILES);
}

extern "C" BOOL WINAPI FindClose(HANDLE find)
{
    // The cast accepts search handles only, so a handle of another kind stays open and the call
    // fails.
    const bool closed = RemoveHandle(
        find, [](const KernelObject& object) { return dynamic_cast<const FindObject*>(&object); });
    return closed ? TRUE : Fail(ERROR_INVALID_HANDLE);
}
