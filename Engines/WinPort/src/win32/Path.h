#pragma once
// Windows file names as POSIX paths.
#include <windows.h>

#include <string>

namespace WinPort {

// UTF-8, with '\\' read as a separator like '/'. False, with the last error set, for a null name
// (ERROR_INVALID_PARAMETER) or an empty one (ERROR_PATH_NOT_FOUND).
bool NativePath(LPCWSTR name, std::string& path);

} // namespace WinPort
