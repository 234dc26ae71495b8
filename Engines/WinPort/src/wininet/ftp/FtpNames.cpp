#include "FtpNames.h"
#include "../WideText.h"

namespace WinPort::Ftp {

std::optional<std::string> ToWireName(std::wstring_view name)
{
    for (wchar_t wc : name) {
        const auto c = static_cast<uint32_t>(wc);
        // A name is sent as it stands or not at all: no replacement characters either.
        if (c == '\r' || c == '\n' || c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
    }
    return Internet::ToUtf8(name);
}

std::wstring FromWireText(std::string_view text)
{
    return Internet::FromUtf8(text);
}

} // namespace WinPort::Ftp
