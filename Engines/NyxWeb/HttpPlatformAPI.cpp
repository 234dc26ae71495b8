/*
 * Hands callers an object through which they reach WinINet, normally a forwarder to the system
 * functions and, while one is installed, a replacement. The only changeable state is one atomic
 * pointer: the setter stores it, and the getter reads it and falls back to the forwarder on null.
 * The choice is made anew at each lookup, so a newly installed replacement serves the lookups that
 * follow.
 */
#include "HttpPlatformAPI.h"

#include <atomic>

namespace NyxWeb::Http::WinINet {

namespace {

// Forwards every call unchanged: no checks, retries or translation of its own.
struct Win32PlatformAPI final : IPlatformAPI {
    HINTERNET InternetOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxy, LPCWSTR proxyBypass,
                           DWORD flags) override
    {
        // Nothing runs after the system call, so the thread's last error reaches the caller
        // intact; any code added behind it would have to preserve that value.
        return ::InternetOpenW(agent, accessType, proxy, proxyBypass, flags);
    }
    BOOL InternetSetOption(HINTERNET handle, DWORD option, LPVOID buffer, DWORD bufferLength) override
    {
        return ::InternetSetOptionW(handle, option, buffer, bufferLength);
    }
    HINTERNET InternetConnect(HINTERNET session, LPCWSTR serverName, INTERNET_PORT port, LPCWSTR userName,
                              LPCWSTR password, DWORD service, DWORD flags, DWORD_PTR context) override
    {
        return ::InternetConnectW(session, serverName, port, userName, password, service, flags, context);
    }
    HINTERNET HttpOpenRequest(HINTERNET connect, LPCWSTR verb, LPCWSTR objectName, LPCWSTR version,
                              LPCWSTR referrer, LPCWSTR* acceptTypes, DWORD flags, DWORD_PTR context) override
    {
        return ::HttpOpenRequestW(connect, verb, objectName, version, referrer, acceptTypes, flags, context);
    }
    BOOL HttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength, LPVOID optional,
                         DWORD optionalLength) override
    {
        return ::HttpSendRequestW(request, headers, headersLength, optional, optionalLength);
    }
    DWORD InternetErrorDlg(HWND parent, HINTERNET request, DWORD error, DWORD flags, LPVOID* data) override
    {
        // This function has no wide variant, so without the leading :: the name would find this
        // method and recurse without end. The same holds for InternetReadFile and
        // InternetCloseHandle.
        return ::InternetErrorDlg(parent, request, error, flags, data);
    }
    BOOL HttpQueryInfo(HINTERNET request, DWORD infoLevel, LPVOID buffer, LPDWORD bufferLength,
                       LPDWORD index) override
    {
        return ::HttpQueryInfoW(request, infoLevel, buffer, bufferLength, index);
    }
    BOOL InternetReadFile(HINTERNET file, LPVOID buffer, DWORD bytesToRead, LPDWORD bytesRead) override
    {
        return ::InternetReadFile(file, buffer, bytesToRead, bytesRead);
    }
    BOOL InternetCloseHandle(HINTERNET handle) override { return ::InternetCloseHandle(handle); }
    BOOL InternetGetLastResponseInfo(LPDWORD error, LPWSTR buffer, LPDWORD bufferLength) override
    {
        return ::InternetGetLastResponseInfoW(error, buffer, bufferLength);
    }
    BOOL InternetQueryOption(HINTERNET handle, DWORD option, LPVOID buffer, LPDWORD bufferLength) override
    {
        return ::InternetQueryOptionW(handle, option, buffer, bufferLength);
    }
};

// Constant-initialised, so it exists before any code of the library runs and is never destroyed.
constinit Win32PlatformAPI defaultAPI;
// Read at every call; atomic so that reading it beside a test's SetPlatformAPIForTests is defined.
constinit std::atomic<IPlatformAPI*> platformApiOverride{nullptr};

} // namespace

void SetPlatformAPIForTests(IPlatformAPI* api)
{
    // The pointer is only borrowed: the one it replaces is dropped, not deleted.
    platformApiOverride.store(api);
}

IPlatformAPI& CurrentPlatformAPI()
{
    // Loaded once into a local, so the null test and the dereference see the same pointer even if
    // another thread resets the override in between.
    IPlatformAPI* api = platformApiOverride.load();
    return api ? *api : defaultAPI;
}

} // namespace NyxWeb::Http::WinINet
