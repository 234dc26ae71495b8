#pragma once
// WinINet: the FTP functions. A connection comes from InternetConnectW with INTERNET_SERVICE_FTP
// (flags 0: active mode, INTERNET_FLAG_PASSIVE: passive mode); it connects and logs in at once.
// Files opened with FtpOpenFileW are read with InternetReadFile or written with InternetWriteFile;
// closing the file handle completes the transfer, and until then every other command on the
// connection fails with ERROR_FTP_TRANSFER_IN_PROGRESS.
#include "wininet_http.h"

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

// Transfer types of FtpOpenFileW (the same bits as INTERNET_FLAG_TRANSFER_*); unknown means binary.
#define FTP_TRANSFER_TYPE_UNKNOWN 0x00000000
#define FTP_TRANSFER_TYPE_ASCII 0x00000001
#define FTP_TRANSFER_TYPE_BINARY 0x00000002
#define FTP_TRANSFER_TYPE_MASK (FTP_TRANSFER_TYPE_ASCII | FTP_TRANSFER_TYPE_BINARY)

extern "C" {
// The absolute current directory; lengths in characters. A buffer too small for the text and its
// terminator fails with ERROR_INSUFFICIENT_BUFFER and the needed length.
BOOL WINAPI FtpGetCurrentDirectoryW(HINTERNET hConnect, LPWSTR lpszCurrentDirectory,
                                    LPDWORD lpdwCurrentDirectory);
BOOL WINAPI FtpSetCurrentDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory);
BOOL WINAPI FtpCreateDirectoryW(HINTERNET hConnect, LPCWSTR lpszDirectory);
// dwAccess is GENERIC_READ or GENERIC_WRITE; dwFlags holds an FTP_TRANSFER_TYPE_* value.
HINTERNET WINAPI FtpOpenFileW(HINTERNET hConnect, LPCWSTR lpszFileName, DWORD dwAccess, DWORD dwFlags,
                              DWORD_PTR dwContext);
// The first entry a directory, file or wildcard pattern names (null or empty: the current
// directory); InternetFindNextFileW gives the others. Nothing found fails with ERROR_NO_MORE_FILES.
// One search per connection at a time: another fails with ERROR_FTP_TRANSFER_IN_PROGRESS until the
// search handle is closed.
HINTERNET WINAPI FtpFindFirstFileW(HINTERNET hConnect, LPCWSTR lpszSearchFile,
                                   LPWIN32_FIND_DATAW lpFindFileData, DWORD dwFlags, DWORD_PTR dwContext);
}

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
