// The folder entry points: a whole local tree uploaded file by file, and whether a remote folder
// exists.
#include "FtpSession.h"
#include "FtpTransferWorker.h"
#include "InternetHandle.h"
#include "LibraryStartup.h"

#include <NyxPath.h>

#include <compare>
#include <deque>
#include <optional>
#include <set>

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// The local folder without any trailing separator ("dir//" is "dir"), the root staying itself.
NyxStringT<wchar_t> BaseFolder(const wchar_t* localFolder)
{
    NyxStringT<wchar_t> folder(localFolder);
    for (int length = -1; length != folder.GetLength();) {
        length = folder.GetLength();
        SystemIO::Path::RemoveBackslash(folder);
    }
    return folder;
}

// The remote name of a local file: the remote folder, then the file's path below the local folder
// (past the separators that follow the folder) with '/' between the parts.
NyxStringT<wchar_t> RemoteName(const NyxStringT<wchar_t>& remoteFolder, const NyxStringT<wchar_t>& localPath,
                               int baseLength)
{
    int at = baseLength;
    while (at < localPath.GetLength() && IsSeparator(localPath.GetAt(at)))
        ++at;
    NyxStringT<wchar_t> name = remoteFolder;
    for (; at < localPath.GetLength(); ++at) {
        const wchar_t c = localPath.GetAt(at);
        name += c == L'\\' ? L'/' : c;
    }
    return name;
}

// A folder as the file system knows it, whatever path (or link) led to it.
struct FolderIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
    auto operator<=>(const FolderIdentity&) const = default;
};

std::optional<FolderIdentity> IdentityOf(const NyxStringT<wchar_t>& folder)
{
    HANDLE handle = CreateFileW(folder, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != FALSE;
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    return FolderIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// The folders still to list, breadth-first. A folder met again through a link (one that points back
// up the tree, or at a folder listed already) is not listed twice, so a link loop cannot send the
// same files into ever deeper remote folders.
class FolderWalk {
  public:
    explicit FolderWalk(const NyxStringT<wchar_t>& root) { Add(root); }
    bool Done() const { return folders.empty(); }
    NyxStringT<wchar_t> Next()
    {
        NyxStringT<wchar_t> folder = folders.front();
        folders.pop_front();
        return folder;
    }
    void Add(const NyxStringT<wchar_t>& folder)
    {
        const std::optional<FolderIdentity> identity = IdentityOf(folder);
        if (identity && !seen.insert(*identity).second)
            return;
        folders.push_back(folder);
    }

  private:
    std::deque<NyxStringT<wchar_t>> folders;
    std::set<FolderIdentity> seen;
};

// A file's status is a failure when nothing was sent (0) or the server refused (400 and above).
bool Failed(int status)
{
    return status == 0 || status >= 400;
}

} // namespace

extern "C" NYXWEB_API int FTP_FtpFolder(CNUFtpSession* session, const wchar_t* remoteFolder,
                                        const wchar_t* localFolder)
{
    if (!localFolder || !*localFolder)
        return 0;
    const NyxStringT<wchar_t> local = BaseFolder(localFolder);
    const int baseLength = local.GetLength();
    NyxStringT<wchar_t> remote(remoteFolder ? remoteFolder : L"");
    if (!remote.IsEmpty() && remote.GetAt(remote.GetLength() - 1) != L'/')
        remote += L'/';

    // Breadth-first: every file of a folder before any file of its subfolders.
    FolderWalk walk(local);
    int last = 0;
    std::optional<int> firstFailure;
    while (!walk.Done()) {
        const NyxStringT<wchar_t> pattern = SystemIO::Path::Combine(walk.Next(), L"*.*");
        NyxUtils::FileFind find(NyxUtils::FileFindSorted);
        if (!find.FindFile(pattern, 0))
            continue;
        bool more = true;
        while (more) {
            more = find.FindNextFileW();
            if (find.IsDirectory()) {
                walk.Add(find.GetFilePath());
                continue;
            }
            const NyxStringT<wchar_t> name = RemoteName(remote, find.GetFilePath(), baseLength);
            last = NyxWeb::Ftp::StartTransfer(session, name, find.GetFilePath(), true, true);
            // A failed file ends the listing of its own folder only.
            if (Failed(last)) {
                if (!firstFailure)
                    firstFailure = last;
                break;
            }
        }
    }
    return firstFailure.value_or(last);
}

extern "C" NYXWEB_API int FTP_FtpFolderExist(const wchar_t* server, const wchar_t* userName,
                                             const wchar_t* password, unsigned short port,
                                             const wchar_t* folder)
{
    if (!NyxWeb::IsLibraryInitialized())
        return 0;
    // Declared in this order, the connection closes before the Internet handle.
    NyxWeb::InternetHandle internet;
    internet = InternetOpenW(L"ftp generic", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet)
        return 0;
    NyxWeb::InternetHandle connection;
    connection = InternetConnectW(internet, server, port, userName, password, INTERNET_SERVICE_FTP, 0, 0);
    if (!connection)
        return 0;
    wchar_t current[261] = {};
    DWORD length = 260;
    if (!FtpGetCurrentDirectoryW(connection, current, &length))
        return 0;
    NyxStringT<wchar_t> target(current);
    target += L"/";
    target += folder ? folder : L"";
    int result = FtpSetCurrentDirectoryW(connection, target);
    // Back where it was.
    if (result == 1)
        result = FtpSetCurrentDirectoryW(connection, current);
    return result;
}
