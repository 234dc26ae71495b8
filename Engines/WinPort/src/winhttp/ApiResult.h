#pragma once
// How the handle and BOOL functions of WinHTTP report: the failure's code goes to the last error.
#include <windows.h>

namespace WinPort::WinHttp {

inline BOOL ReportResult(DWORD error)
{
    if (error == ERROR_SUCCESS)
        return TRUE;
    SetLastError(error);
    return FALSE;
}

inline void* ReportNoHandle(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

} // namespace WinPort::WinHttp
