#include "WideText.h"

#include <algorithm>

namespace WinPort::Internet {

std::wstring FromHeaderBytes(std::string_view bytes)
{
    // ASCII, what heads nearly always are, reads the same either way: each byte is one character.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::wstring(bytes.begin(), bytes.end());
    std::wstring text = FromUtf8(bytes);
    // Valid UTF-8 comes back unchanged from the round trip; anything else was not UTF-8.
    if (ToUtf8(text) == bytes)
        return text;
    text.assign(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        text[i] = static_cast<unsigned char>(bytes[i]);
    return text;
}

} // namespace WinPort::Internet
