#pragma once
// WinPort's MFC subset: socket start-up. On POSIX this starts the network engines WinPort's
// WinINet and WinHTTP run on (libcurl, OpenSSL) once per process.
#include "afxwin.h"

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

struct WSAData;
typedef WSAData WSADATA;
typedef WSADATA* LPWSADATA;

BOOL AFXAPI AfxSocketInit(WSADATA* data = nullptr);

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
