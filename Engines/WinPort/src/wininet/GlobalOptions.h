#pragma once
// The options InternetSetOptionW / InternetQueryOptionW take on a null handle: process-wide
// settings, and the proxy configuration the environment gives.
#include <wininet.h>

#include <string>

namespace WinPort::Internet {

BOOL SetGlobalOption(DWORD option, const void* buffer, DWORD length);
BOOL QueryGlobalOption(DWORD option, void* buffer, DWORD* length);

// Fills an INTERNET_PROXY_INFO with its texts placed after it in the caller's buffer.
BOOL WriteProxyInfo(DWORD accessType, const std::wstring& proxy, const std::wstring& bypass, void* buffer,
                    DWORD* length);
// What INTERNET_OPEN_TYPE_PRECONFIG means here: http_proxy, https_proxy (either case) and no_proxy.
BOOL WriteEnvironmentProxyInfo(void* buffer, DWORD* length);

} // namespace WinPort::Internet
