#pragma once
// WinPort's MFC subset: socket start-up. On POSIX this starts the network engines WinPort's
// WinINet and WinHTTP run on (libcurl, OpenSSL) once per process.
#include "afxwin.h"

struct WSAData;
typedef WSAData WSADATA;
typedef WSADATA* LPWSADATA;

BOOL AFXAPI AfxSocketInit(WSADATA* data = nullptr);
