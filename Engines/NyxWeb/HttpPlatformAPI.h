#pragma once
// The seam between the HTTP client and WinINet: every WinINet call of the HTTP client goes through
// the API chosen at that moment, so tests can drive the whole client without a network.
#include "NyxWebAPI.h"

#include <windows.h>
#include <wininet.h>

namespace NyxWeb::Http {

// Whether WinINet is configured to reach the network through a proxy.
NYXWEB_API bool IsProxyDetected();

namespace WinINet {

// Each operation has the parameters, result and last-error behaviour of the WinINet function of the
// same name (wide variants). A replacement that fails sets the thread's last error itself.
struct NYXWEB_API IPlatformAPI {
    // The WinINet function of the same name.
    //@{
    virtual HINTERNET InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                                   DWORD flags) = 0;
    virtual BOOL InternetSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) = 0;
    virtual HINTERNET InternetConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port,
                                      LPCWSTR userName, LPCWSTR password, DWORD service, DWORD flags,
                                      DWORD_PTR context) = 0;
    virtual HINTERNET HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                                      LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags,
                                      DWORD_PTR context) = 0;
    virtual BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                                 DWORD optionalLength) = 0;
    virtual DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags,
                                   LPVOID* data) = 0;
    virtual BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                               LPDWORD index) = 0;
    virtual BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) = 0;
    virtual BOOL InternetCloseHandle(HINTERNET handle) = 0;
    virtual BOOL InternetGetLastResponseInfo(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength) = 0;
    virtual BOOL InternetQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength) = 0;
    //@}

  protected:
    // The library never deletes an API object: whoever installs one owns it.
    ~IPlatformAPI() = default;
};

// Null restores the default, which forwards to WinINet. The caller keeps `api` alive while it is
// installed and until every connection that opened handles through it is gone.
NYXWEB_API void SetPlatformAPIForTests(IPlatformAPI* api);

// The API for one call: the override when one is installed, else the WinINet forwarder.
IPlatformAPI& CurrentPlatformAPI();

} // namespace WinINet
} // namespace NyxWeb::Http
