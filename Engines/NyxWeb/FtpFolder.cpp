// The folder entry points: a whole local tree uploaded file by file, and whether a remote folder
// exists.
#include "FtpSession.h"
#include "FtpTransferWorker.h"
#include "LibraryStartup.h"

#include <NyxPath.h>

#include <deque>

namespace {

// The remote name of a local file: the remote folder, then the file's path below the local folder
// with '/' between the parts.
NyxStringT<wchar_t> RemoteName(const NyxStringT<wchar_t>& remoteFolder, const NyxStringT<wchar_t>& localPath,
                               int baseLength)
{
    NyxStringT<wchar_t> name = remoteFolder;
    for (int i = baseLength + 1; i < localPath.GetLength(); ++i) {
        const wchar_t c = localPath.GetAt(i);
        name += c == L'\\' ? L'/' : c;
    }
    return name;
}

} // namespace

extern "C" NYXWEB_API int FTP_FtpFolder(CNUFtpSession* session, const wchar_t* remoteFolder,
                                        const wchar_t* localFolder)
{
    if (!localFolder || !*localFolder)
        return 0;
    NyxStringT<wchar_t> local(localFolder);
    SystemIO::Path::RemoveBackslash(local);
    const int baseLength = local.GetLength();
    NyxStringT<wchar_t> remote(remoteFolder ? remoteFolder : L"");
    if (!remote.IsEmpty() && remote.GetAt(remote.GetLength() - 1) != L'/')
        remote += L'/';

    // Breadth-first: every file of a folder before any file of its subfolders.
    std::deque<NyxStringT<wchar_t>> folders{local};
    int result = 0;
    while (!folders.empty()) {
        const NyxStringT<wchar_t> pattern = SystemIO::Path::Combine(folders.front(), L"*.*");
        folders.pop_front();
        NyxUtils::FileFind find(NyxUtils::FileFindSorted);
        if (!find.FindFile(pattern, 0))
            continue;
        bool more = true;
        while (more) {
            more = find.FindNextFileW();
            if (find.IsDirectory()) {
                folders.push_back(find.GetFilePath());
                continue;
            }
            const NyxStringT<wchar_t> name = RemoteName(remote, find.GetFilePath(), baseLength);
            result = NyxWeb::Ftp::StartTransfer(session, name, find.GetFilePath(), true, true);
            // A failed file ends the listing of its own folder only.
            if (result == 0 || result >= 400)
                break;
        }
    }
    return result;
}

extern "C" NYXWEB_API int FTP_FtpFolderExist(const wchar_t* server, const wchar_t* userName,
                                             const wchar_t* password, unsigned short port,
                                             const wchar_t* folder)
{
    if (!NyxWeb::IsLibraryInitialized())
        return 0;
    HINTERNET internet = InternetOpenW(L"ftp generic", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (!internet)
        return 0;
    HINTERNET connection =
        InternetConnectW(internet, server, port, userName, password, INTERNET_SERVICE_FTP, 0, 0);
    if (!connection) {
        InternetCloseHandle(internet);
        return 0;
    }
    int result = 0;
    wchar_t current[261] = {};
    DWORD length = 260;
    if (FtpGetCurrentDirectoryW(connection, current, &length)) {
        NyxStringT<wchar_t> target(current);
        target += L"/";
        target += folder ? folder : L"";
        result = FtpSetCurrentDirectoryW(connection, target);
        // Back where it was.
        if (result == 1)
            result = FtpSetCurrentDirectoryW(connection, current);
    }
    InternetCloseHandle(connection);
    InternetCloseHandle(internet);
    return result;
}
