#pragma once
// Names between the interface's wide text and the wire, where FTP servers expect UTF-8. A name
// holding CR or LF could end the command early and smuggle in another, so it is refused.
#include <optional>
#include <string>
#include <string_view>

namespace WinPort::Ftp {

// The UTF-8 form of a name, or nothing when it holds CR or LF (or a character no UTF-8 can carry).
std::optional<std::string> ToWireName(std::wstring_view name);
// A server's text as wide text; bytes that are not UTF-8 become U+FFFD.
std::wstring FromWireText(std::string_view text);

} // namespace WinPort::Ftp
