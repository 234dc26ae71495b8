// The FTP functions of WinINet over the FTP client.
#include "FtpConnectionHandle.h"
#include "FtpFileHandle.h"
#include "FtpFindHandle.h"
#include "FtpNames.h"

#include <wininet.h>

using namespace WinPort::Internet;

namespace {

using Command = WinPort::Ftp::Error (WinPort::Ftp::Session::*)(const std::string&);

// A command on a directory name: the name is refused before anything is sent when it cannot be.
BOOL DirectoryCommand(HINTERNET hConnect, LPCWSTR directory, Command command)
{
    auto connection = LookupHandleAs<FtpConnectionHandle>(hConnect);
    if (!connection)
        return FALSE;
    // A null directory and a name that cannot be sent both end up as nullopt, so one test below
    // refuses them together with the empty name.
    auto name = directory ? WinPort::Ftp::ToWireName(directory) : std::nullopt;
    if (!name || name->empty())
        return Fail(ERROR_INVALID_PARAMETER);
    // The connection stands in both places because the command belongs to the connection handle
    // itself; a file handle passes itself as the second argument.
    FtpConnectionHandle::Call call(*connection, *connection);
    if (!call.Entered())
        return FALSE;
    return call.Finish((call.Session().*command)(*name));
}

} // namespace

extern "C" BOOL WINAPI FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR lpszCurrentDirectory,
                                               LPDWORD lpdwCurrentDirectory)
{
    if (!lpdwCurrentDirectory)
        return Fail(ERROR_INVALID_PARAMETER);
    auto connection = LookupHandleAs<FtpConnectionHandle>(hConnect);
    if (!connection)
        return FALSE;
    std::string path;
    {
        // The inner scope destroys the Call before the path is converted and copied out, which
        // needs only the local string.
        FtpConnectionHandle::Call call(*connection, *connection);
        if (!call.Entered() || !call.Finish(call.Session().CurrentDirectory(path)))
            return FALSE;
    }
    return WriteTextOption(WinPort::Ftp::FromWireText(path), lpszCurrentDirectory, lpdwCurrentDirectory);
}

extern "C" BOOL WINAPI FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory)
{
    return DirectoryCommand(hConnect, lpszDirectory, &WinPort::Ftp::Session::ChangeDirectory);
}

extern "C" BOOL WINAPI FtpCreateDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory)
{
    return DirectoryCommand(hConnect, lpszDirectory, &WinPort::Ftp::Session::CreateDirectory);
}

extern "C" HINTERNET WINAPI FtpOpenFileW(HINTERNET hConnect, LPCWSTR lpszFileName, DWORD dwAccess,
                                         DWORD dwFlags, DWORD_PTR dwContext)
{
    auto connection = LookupHandleAs<FtpConnectionHandle>(hConnect);
    if (!connection)
        return nullptr;
    auto name = lpszFileName ? WinPort::Ftp::ToWireName(lpszFileName) : std::nullopt;
    // Exactly one direction must be asked for: GENERIC_READ combined with GENERIC_WRITE equals
    // neither constant and is refused, since a transfer runs one way.
    if (!name || name->empty() || (dwAccess != GENERIC_READ && dwAccess != GENERIC_WRITE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Only the ASCII type bits select ASCII; any other value, no type bits included, means binary.
    const auto type = (dwFlags & FTP_TRANSFER_TYPE_MASK) == FTP_TRANSFER_TYPE_ASCII
                          ? WinPort::Ftp::TransferType::Ascii
                          : WinPort::Ftp::TransferType::Binary;
    FtpConnectionHandle::Call call(*connection, *connection);
    if (!call.Entered())
        return nullptr;
    std::unique_ptr<WinPort::Ftp::Transfer> transfer;
    auto& session = call.Session();
    auto e = dwAccess == GENERIC_READ ? session.OpenRead(*name, type, transfer)
                                      : session.OpenWrite(*name, type, transfer);
    // The file handle is made only after success, so a refused open leaves nothing for the caller
    // to close.
    if (!call.Finish(e))
        return nullptr;
    return PublishHandle(std::make_shared<FtpFileHandle>(connection, std::move(transfer), dwContext));
}

extern "C" HINTERNET WINAPI FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR lpszSearchFile,
                                              LPWIN32_FIND_DATAW lpFindFileData, DWORD, DWORD_PTR dwContext)
{
    auto connection = LookupHandleAs<FtpConnectionHandle>(hConnect);
    if (!connection)
        return nullptr;
    // A null search text counts as an empty one and goes on to List, unlike the directory
    // commands, which refuse both.
    auto spec = WinPort::Ftp::ToWireName(lpszSearchFile ? lpszSearchFile : L"");
    if (!spec || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Claims the connection's single search before anything is listed. From here on each failure
    // must give the claim back with EndFind; after success the find handle's Close does it.
    if (!connection->TryBeginFind()) {
        SetLastError(ERROR_FTP_TRANSFER_IN_PROGRESS);
        return nullptr;
    }
    std::vector<WinPort::Ftp::Entry> entries;
    BOOL listed = FALSE;
    {
        FtpConnectionHandle::Call call(*connection, *connection);
        // List runs only if the connection was entered, and listed is true only if both steps
        // succeeded.
        listed = call.Entered() && call.Finish(call.Session().List(*spec, entries));
    }
    if (!listed || entries.empty()) {
        // An empty listing is a success without entries, so it needs an error code of its own;
        // after a real failure the code already set is kept.
        if (listed)
            SetLastError(ERROR_NO_MORE_FILES);
        connection->EndFind();
        return nullptr;
    }
    FtpFindHandle::Fill(entries.front(), *lpFindFileData);
    // The caller already has the first entry, so it is removed lest FindNext give it out again. Of
    // three entries the handle keeps two; of one it keeps none, and the first FindNext ends with
    // ERROR_NO_MORE_FILES.
    entries.erase(entries.begin());
    return PublishHandle(std::make_shared<FtpFindHandle>(connection, std::move(entries), dwContext));
}
