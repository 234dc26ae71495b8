// The WinINet functions every service shares: sessions, connections, handles, reading and writing,
// options and status callbacks.
#include "CurlEngine.h"
#include "FtpService.h"
#include "GlobalOptions.h"
#include "HttpConnectHandle.h"
#include "ServerName.h"

using namespace WinPort::Internet;

namespace {

// Constructing std::wstring from a null pointer is undefined behaviour, so optional arguments pass
// through here and a null one becomes an empty string.
std::wstring Text(LPCWSTR text)
{
    return text ? std::wstring(text) : std::wstring();
}

} // namespace

extern "C" HINTERNET WINAPI InternetOpenW(LPCWSTR lpszAgent, DWORD dwAccessType, LPCWSTR lpszProxy,
                                          LPCWSTR lpszProxyBypass, DWORD dwFlags)
{
    switch (dwAccessType) {
    case INTERNET_OPEN_TYPE_PRECONFIG:
    case INTERNET_OPEN_TYPE_PRECONFIG_WITH_NO_AUTOPROXY:
        // Both preconfigured types become one value, so code that tests AccessType() has three
        // cases to handle, and ConnectionKey() writes the same text for either spelling.
        dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
        break;
    case INTERNET_OPEN_TYPE_DIRECT:
        break;
    case INTERNET_OPEN_TYPE_PROXY:
        // A proxy session must name its proxy. With an empty list, ProxyFor() would find no entry
        // and the empty string given to libcurl would switch proxying off, so requests would go
        // out directly.
        if (!lpszProxy || !*lpszProxy) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (dwFlags & INTERNET_FLAG_ASYNC) {
        // Every call here is synchronous; an asynchronous session would never complete.
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    CurlEngine::Instance();
    auto session = std::make_shared<SessionHandle>(Text(lpszAgent), dwAccessType, Text(lpszProxy),
                                                   Text(lpszProxyBypass), dwFlags);
    // The handle table takes its own reference, which keeps the session alive after this local
    // pointer goes.
    HINTERNET handle = PublishHandle(session);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" HINTERNET WINAPI InternetConnectW(HINTERNET hInternet, LPCWSTR lpszServerName,
                                             INTERNET_PORT nServerPort, LPCWSTR lpszUserName,
                                             LPCWSTR lpszPassword, DWORD dwService, DWORD dwFlags,
                                             DWORD_PTR dwContext)
{
    // The shared pointer keeps the session alive for the whole call, even if another thread closes
    // its handle meanwhile.
    auto session = LookupHandleAs<SessionHandle>(hInternet);
    if (!session)
        return nullptr;
    if (!lpszServerName || !*lpszServerName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // FTP branches off before the server name is parsed, so WinPortFtpConnect gets the caller's
    // name, port and credentials as they were passed.
    if (dwService == INTERNET_SERVICE_FTP)
        return WinPortFtpConnect(session, lpszServerName, nServerPort, lpszUserName, lpszPassword, dwFlags,
                                 dwContext);
    if (dwService != INTERNET_SERVICE_HTTP) {
        SetLastError(ERROR_INTERNET_PROTOCOL_NOT_FOUND);
        return nullptr;
    }
    std::optional<std::wstring> server = ServerName(lpszServerName);
    if (!server) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    Credentials credentials;
    // A password without a user name is dropped: hasUser is not set here, and requests test that
    // flag before they hand credentials to libcurl.
    if (lpszUserName && *lpszUserName) {
        credentials.user = lpszUserName;
        credentials.password = Text(lpszPassword);
        credentials.hasUser = true;
    }
    auto connect = std::make_shared<HttpConnectHandle>(session, std::move(*server), nServerPort,
                                                       std::move(credentials), dwFlags, dwContext);
    HINTERNET handle = PublishHandle(connect);
    // Set after publishing, because PublishHandle() may run the application's status callback,
    // which can change the last error.
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WINAPI InternetCloseHandle(HINTERNET hInternet)
{
    // On failure RetireHandle() has already set ERROR_INVALID_HANDLE. On success the status
    // callback may have run, so the error is reset afterwards.
    if (!RetireHandle(hInternet))
        return FALSE;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

extern "C" BOOL WINAPI InternetReadFile(HINTERNET hFile, LPVOID lpBuffer, DWORD dwNumberOfBytesToRead,
                                        LPDWORD lpdwNumberOfBytesRead)
{
    // The count is checked and zeroed before the lookup, so each later failure leaves 0 in it.
    // HttpRequestHandle::Read relies on this: it returns without writing the count when nothing
    // has been sent or when 0 bytes are asked for.
    if (!lpdwNumberOfBytesRead)
        return Fail(ERROR_INVALID_PARAMETER);
    *lpdwNumberOfBytesRead = 0;
    HandlePtr object = LookupHandle(hFile);
    return object ? object->Read(lpBuffer, dwNumberOfBytesToRead, lpdwNumberOfBytesRead) : FALSE;
}

extern "C" BOOL WINAPI InternetWriteFile(HINTERNET hFile, LPCVOID lpBuffer, DWORD dwNumberOfBytesToWrite,
                                         LPDWORD lpdwNumberOfBytesWritten)
{
    if (!lpdwNumberOfBytesWritten)
        return Fail(ERROR_INVALID_PARAMETER);
    *lpdwNumberOfBytesWritten = 0;
    HandlePtr object = LookupHandle(hFile);
    // The object's class decides what writing means. HTTP requests don't override Write, so they
    // get the base version, which fails with ERROR_INTERNET_INCORRECT_HANDLE_TYPE.
    return object ? object->Write(lpBuffer, dwNumberOfBytesToWrite, lpdwNumberOfBytesWritten) : FALSE;
}

extern "C" BOOL WINAPI InternetFindNextFileW(HINTERNET hFind, LPVOID lpvFindData)
{
    HandlePtr object = LookupHandle(hFind);
    // Handles whose class has no FindNext of its own are refused by the base version.
    return object ? object->FindNext(lpvFindData) : FALSE;
}

extern "C" INTERNET_STATUS_CALLBACK WINAPI
InternetSetStatusCallbackW(HINTERNET hInternet, INTERNET_STATUS_CALLBACK lpfnInternetCallback)
{
    HandlePtr object = LookupHandle(hInternet);
    // Null is an ordinary result, meaning that no callback was set before, so a bad handle needs
    // this distinct value.
    if (!object)
        return INTERNET_INVALID_STATUS_CALLBACK;
    return object->SetStatusCallback(lpfnInternetCallback);
}

extern "C" BOOL WINAPI InternetSetOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                                          DWORD dwBufferLength)
{
    // A null handle addresses the process-wide options. It must be caught before LookupHandle(),
    // which would refuse it as invalid.
    if (!hInternet)
        return SetGlobalOption(dwOption, lpBuffer, dwBufferLength);
    HandlePtr object = LookupHandle(hInternet);
    return object ? object->SetOption(dwOption, lpBuffer, dwBufferLength) : FALSE;
}

extern "C" BOOL WINAPI InternetQueryOptionW(HINTERNET hInternet, DWORD dwOption, LPVOID lpBuffer,
                                            LPDWORD lpdwBufferLength)
{
    // Both branches below report a size through this pointer, so it is checked ahead of the choice
    // between them.
    if (!lpdwBufferLength)
        return Fail(ERROR_INVALID_PARAMETER);
    if (!hInternet)
        return QueryGlobalOption(dwOption, lpBuffer, lpdwBufferLength);
    HandlePtr object = LookupHandle(hInternet);
    return object ? object->QueryOption(dwOption, lpBuffer, lpdwBufferLength) : FALSE;
}

extern "C" DWORD WINAPI InternetAttemptConnect(DWORD)
{
    // There is no dial-up here: the network is either reachable or each request says why not.
    return ERROR_SUCCESS;
}
