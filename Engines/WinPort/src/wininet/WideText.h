#pragma once
// Wide text (wchar_t, UTF-32 here) to and from the 8-bit text libcurl and the wire use. Kept in one
// place so that WinPort's shared codec can take over without touching the callers.
#include <string>
#include <string_view>

namespace WinPort::Internet {

// UTF-8 of `text`; a lone surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string ToUtf8(std::wstring_view text);
// `bytes` as UTF-8; each invalid sequence becomes U+FFFD.
std::wstring FromUtf8(std::string_view bytes);
// Header text from a server: UTF-8 when it is valid UTF-8, else each byte as one Latin-1 character
// (what older servers mean by 8-bit header bytes).
std::wstring FromHeaderBytes(std::string_view bytes);

} // namespace WinPort::Internet
