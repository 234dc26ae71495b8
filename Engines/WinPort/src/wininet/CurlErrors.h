#pragma once
// The WinINet error a WinINet user would see for the way a libcurl transfer ended.
#include <curl/curl.h>

#include <wininet.h>

namespace WinPort::Internet {

// `osErrno` is CURLINFO_OS_ERRNO, `verifyResult` CURLINFO_SSL_VERIFYRESULT (an X509_V_* code).
DWORD WinInetErrorFor(CURLcode code, long osErrno, long verifyResult);

} // namespace WinPort::Internet
