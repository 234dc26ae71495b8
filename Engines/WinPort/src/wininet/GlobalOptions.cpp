/*
 * Answers the options that apply to the whole process. The two connection limits live in atomics,
 * so threads read and set them without a lock; setting the 1.1 limit also hands it to the
 * CurlEngine. The proxy configuration is not stored: each query reads the environment again and
 * lays the result out through WriteProxyInfo.
 */
#include "GlobalOptions.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "CurlEngine.h"
#include "InternetHandle.h"
#include "WideText.h"

namespace WinPort::Internet {

namespace {

// The platform's defaults for HTTP/1.1 and HTTP/1.0 servers.
std::atomic<DWORD> maxConnsPerServer{6};
std::atomic<DWORD> maxConnsPer10Server{4};

std::wstring Environment(const char* lower, const char* upper)
{
    // The lower-case name wins. A variable that is set but empty counts as unset, so the
    // upper-case one is tried next.
    const char* value = std::getenv(lower);
    if (!value || !*value)
        value = std::getenv(upper);
    return value && *value ? FromUtf8(value) : std::wstring();
}

} // namespace

BOOL SetGlobalOption(DWORD option, const void* buffer, DWORD length)
{
    DWORD value = 0;
    switch (option) {
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER:
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER:
        if (!ReadDwordOption(buffer, length, value))
            return FALSE;
        // Refused before either limit is stored, so neither can become zero.
        if (value == 0)
            return Fail(ERROR_INVALID_PARAMETER);
        if (option == INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER) {
            // Every server is spoken to in HTTP/1.1 here, so only the 1.1 limit bounds the pool.
            maxConnsPer10Server = value;
        } else {
            maxConnsPerServer = value;
            CurlEngine::Instance().SetMaxConnectionsPerServer(static_cast<long>(value));
        }
        return TRUE;
    case INTERNET_OPTION_SETTINGS_CHANGED:
    case INTERNET_OPTION_REFRESH:
        return TRUE; // nothing is cached from the environment
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

BOOL QueryGlobalOption(DWORD option, void* buffer, DWORD* length)
{
    switch (option) {
    case INTERNET_OPTION_MAX_CONNS_PER_SERVER:
        return WriteDwordOption(maxConnsPerServer, buffer, length);
    case INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER:
        return WriteDwordOption(maxConnsPer10Server, buffer, length);
    case INTERNET_OPTION_PROXY:
        return WriteEnvironmentProxyInfo(buffer, length);
    default:
        return Fail(ERROR_INTERNET_INVALID_OPTION);
    }
}

BOOL WriteProxyInfo(DWORD accessType, const std::wstring& proxy, const std::wstring& bypass, void* buffer,
                    DWORD* length)
{
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    // An empty text takes no room, not even a terminator, and its pointer stays null; "a:80" takes
    // five wchar_t.
    auto textSize = [](const std::wstring& text) {
        return text.empty() ? 0 : (text.size() + 1) * sizeof(wchar_t);
    };
    DWORD needed = static_cast<DWORD>(sizeof(INTERNET_PROXY_INFO) + textSize(proxy) + textSize(bypass));
    // A null or short buffer fails but leaves the size needed in *length, so a caller can ask
    // first and allocate then.
    if (!buffer || *length < needed) {
        *length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    auto* info = static_cast<INTERNET_PROXY_INFO*>(buffer);
    // The pointers stored below lead into the caller's buffer, so they hold only while it stays
    // where it is.
    auto* text = reinterpret_cast<wchar_t*>(info + 1);
    info->dwAccessType = accessType;
    info->lpszProxy = nullptr;
    info->lpszProxyBypass = nullptr;
    if (!proxy.empty()) {
        std::memcpy(text, proxy.c_str(), textSize(proxy));
        info->lpszProxy = text;
        text += proxy.size() + 1;
    }
    if (!bypass.empty()) {
        std::memcpy(text, bypass.c_str(), textSize(bypass));
        info->lpszProxyBypass = text;
    }
    *length = needed;
    return TRUE;
}

BOOL WriteEnvironmentProxyInfo(void* buffer, DWORD* length)
{
    std::wstring http = Environment("http_proxy", "HTTP_PROXY");
    std::wstring https = Environment("https_proxy", "HTTPS_PROXY");
    std::wstring bypass = Environment("no_proxy", "NO_PROXY");
    for (wchar_t& c : bypass)
        if (c == L',')
            c = L';';
    std::wstring list;
    // One proxy for both schemes is listed bare. Otherwise each is tagged, as in "http=p1:80
    // https=p2:80", and an unset scheme is left out.
    if (!http.empty() && http == https) {
        list = http;
    } else {
        if (!http.empty())
            list = L"http=" + http;
        if (!https.empty())
            list += (list.empty() ? L"https=" : L" https=") + https;
    }
    // Without a proxy there is nothing to bypass, so no_proxy alone still gives direct access with
    // no texts.
    return WriteProxyInfo(list.empty() ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PROXY, list,
                          list.empty() ? std::wstring() : bypass, buffer, length);
}

} // namespace WinPort::Internet
