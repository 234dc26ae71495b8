#include "WideText.h"

namespace WinPort::Internet {

std::wstring FromHeaderBytes(std::string_view bytes)
{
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
