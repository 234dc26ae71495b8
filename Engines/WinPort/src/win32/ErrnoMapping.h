#pragma once
// The one place where POSIX errno values become Win32 error codes.
#include <windows.h>

#include <string>

namespace WinPort {

DWORD Win32ErrorFromErrno(int error);
// For a failure on a path: a missing name is ERROR_FILE_NOT_FOUND when its folder exists and
// ERROR_PATH_NOT_FOUND when the folder itself is missing, as Windows tells them apart.
DWORD Win32ErrorForPath(int error, const std::string& path);
// Sets the thread's last error from errno and returns FALSE, the usual tail of a failing call.
BOOL FailWithErrno(int error);
BOOL Fail(DWORD code);

} // namespace WinPort
