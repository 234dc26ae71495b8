#pragma once
// The few POSIX names that test fixtures use beside the Windows interfaces, for the Windows build.
#include <direct.h>
#include <io.h>
#include <stdlib.h>

#include <cstdlib>
#include <windows.h>

// The handle type of wininet.h and winhttp.h alike, without either header: their other declarations
// conflict, and a test source takes in the one it drives.
typedef LPVOID HINTERNET;

// mkdir with a mode: Windows folders have no mode bits.
inline int mkdir(const char* path, int)
{
    return _mkdir(path);
}

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "") == 0 ? 0 : -1; // an empty value removes the variable
}

// WinPort's error-dialog hook has no counterpart on the platform, whose InternetErrorDlg asks the
// user itself; the tests that answer the dialog through it are filtered out under Wine.
typedef DWORD(CALLBACK* WINPORT_INTERNET_ERROR_DLG_HANDLER)(HWND, HINTERNET, DWORD, DWORD, LPVOID*);
inline WINPORT_INTERNET_ERROR_DLG_HANDLER
WinPortSetInternetErrorDlgHandler(WINPORT_INTERNET_ERROR_DLG_HANDLER)
{
    return nullptr;
}
