#pragma once
// Wide text to and from the 8-bit text libcurl and the wire use: UTF-8 through WinPort's codec,
// and the Latin-1 reading of header bytes that are not UTF-8.
#include <string>
#include <string_view>

#include "win32/Utf8.h"

namespace WinPort::Internet {

inline std::string ToUtf8(std::wstring_view text)
{
    return WideToUtf8(text);
}
inline std::wstring FromUtf8(std::string_view bytes)
{
    return Utf8ToWide(bytes);
}
// Header text from a server: UTF-8 when it is valid UTF-8, else each byte as one Latin-1 character
// (what older servers mean by 8-bit header bytes).
std::wstring FromHeaderBytes(std::string_view bytes);

} // namespace WinPort::Internet
