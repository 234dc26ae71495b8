#include <windows.h>

namespace {
// The last error is per thread, as on Windows.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

extern "C" DWORD WINAPI GetLastError(void)
{
    return lastError;
}

extern "C" void WINAPI SetLastError(DWORD code)
{
    lastError = code;
}
