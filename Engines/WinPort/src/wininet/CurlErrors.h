#pragma once
// The WinINet error a WinINet user would see for the way a libcurl transfer ended.
#include <curl/curl.h>

#include <wininet.h>

// Exported from libWinPort.so (which hides its engines otherwise) for the test suites and fuzz
// targets that drive this piece directly; not part of the library's interface.
#pragma GCC visibility push(default)

namespace WinPort::Internet {

// `osErrno` is CURLINFO_OS_ERRNO, `verifyResult` CURLINFO_SSL_VERIFYRESULT (an X509_V_* code).
DWORD WinInetErrorFor(CURLcode code, long osErrno, long verifyResult);

} // namespace WinPort::Internet

#pragma GCC visibility pop
