#pragma once
// Win32 functions: last error, critical sections, threads and waits, windows and messages, files,
// modules and message texts. Implemented in src/win32.
#include "wintypes.h"

extern "C" {
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD code);
void WINAPI Sleep(DWORD milliseconds);
}
