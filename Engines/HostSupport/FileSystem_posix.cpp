// Folder listing, file status and deletion on POSIX: paths are UTF-8 byte strings here.
#include "HostPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace NyxHostPlatform {

namespace {

std::string NativePath(NyxStringViewT<wchar_t> path)
{
    return NyxPlatform::WideToUtf8(path.View());
}

// Shared by ListFolder and StatPath; it leaves the entry's name alone.
void FillFromStat(const struct stat& st, DirectoryEntry& entry)
{
    entry.directory = S_ISDIR(st.st_mode);
    entry.size = entry.directory ? 0 : static_cast<uint64_t>(st.st_size);
    // Whole seconds plus the rest in 100 ns ticks: 1500 ns adds 15.
    entry.written = NyxUtils::Time::FromTimeT(st.st_mtim.tv_sec) +
                    NyxUtils::TimeDelta::FromTicks(st.st_mtim.tv_nsec / 100);
}

} // namespace

// Appends to entries without clearing them first.
bool ListFolder(NyxStringViewT<wchar_t> folder, std::vector<DirectoryEntry>& entries)
{
    std::string native = NativePath(folder);
    // An empty path means the current folder. The unique_ptr closes the folder on each way out.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(native.empty() ? "." : native.c_str()), closedir);
    if (!dir)
        return false;
    while (const dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        DirectoryEntry entry;
        entry.name = NyxPlatform::Utf8ToWide(e->d_name);
        // The lookups below are relative to the open folder, so no full path has to be built for
        // each name.
        struct stat st;
        // A link whose target is gone is still an entry: a file of size 0.
        if (fstatat(dirfd(dir.get()), e->d_name, &st, 0) == 0 ||
            fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            FillFromStat(st, entry);
        entries.push_back(std::move(entry));
    }
    return true;
}

bool StatPath(NyxStringViewT<wchar_t> path, DirectoryEntry& entry)
{
    struct stat st;
    // stat follows links, so a link whose target is gone counts as no entry here, although
    // ListFolder lists it.
    if (path.IsEmpty() || stat(NativePath(path).c_str(), &st) != 0)
        return false;
    FillFromStat(st, entry);
    return true;
}

bool IsRegularFilePath(NyxStringViewT<wchar_t> path)
{
    struct stat st;
    // lstat looks at the link itself, which is why a link to a regular file gives false.
    return !path.IsEmpty() && lstat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DeleteFilePath(NyxStringViewT<wchar_t> path)
{
    // For a link, unlink removes the link and leaves its target.
    return !path.IsEmpty() && unlink(NativePath(path).c_str()) == 0;
}

} // namespace NyxHostPlatform
