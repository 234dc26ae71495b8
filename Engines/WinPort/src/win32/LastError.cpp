#include <windows.h>

#include <chrono>
#include <thread>

namespace {
// The last error is per thread, as on Windows.
thread_local DWORD lastError = ERROR_SUCCESS;
} // namespace

extern "C" DWORD WINAPI GetLastError(void) { return lastError; }

extern "C" void WINAPI SetLastError(DWORD code) { lastError = code; }

extern "C" void WINAPI Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
