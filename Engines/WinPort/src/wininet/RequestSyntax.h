#pragma once
// Checks and shapes of what callers hand to HttpOpenRequestW and HttpSendRequestW, so that nothing
// a caller passes can change the request line or add header lines of its own.
#include <wininet.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WinPort::Internet {

using HeaderLine = std::pair<std::string, std::string>; // name, value (UTF-8)

// The method: a token; null or empty means "GET". Nothing for anything else.
std::optional<std::string> RequestMethod(LPCWSTR verb);
// The request target: the object name as UTF-8 with bytes beyond ASCII percent-encoded and a
// leading '/' (null or empty means "/"). Nothing for a name with spaces or control characters.
std::optional<std::string> TargetPath(LPCWSTR objectName);
// The header block of HttpSendRequestW (`length` in characters, (DWORD)-1 for up to the null): lines
// "Name: value" separated by CR LF, empty lines ignored. Nothing when a line holds a bare CR or LF,
// a null or another control character, or is not a name and a colon.
std::optional<std::vector<HeaderLine>> ParseHeaderBlock(LPCWSTR headers, DWORD length);

} // namespace WinPort::Internet
