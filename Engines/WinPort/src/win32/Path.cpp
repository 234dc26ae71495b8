/*
 * Turns a wide Windows file name into a UTF-8 path with forward slashes, refusing null and empty
 * names first.
 */
#include "Path.h"

#include "Utf8.h"

#include <algorithm>

bool WinPort::NativePath(LPCWSTR name, std::string& path)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    path = WideToUtf8(name);
    // Works bytewise after the conversion, because UTF-8 multibyte sequences hold no byte below
    // 0x80.
    std::replace(path.begin(), path.end(), '\\', '/');
    return true;
}
