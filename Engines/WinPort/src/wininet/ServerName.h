#pragma once
// The server names InternetConnectW and WinHttpConnect take, in the one form the engines use.
#include <wininet.h>

#include <optional>
#include <string>
#include <string_view>

namespace WinPort::Internet {

// A host name, an IPv4 address, or an IPv6 address with or without its brackets; an IPv6 address
// may carry a zone (the interface of a link-local address) after '%', or after "%25" as a URL
// writes it, kept for a link-local address only. The result is bare: "::1", "fe80::1%lo". Nothing for text that cannot name a server:
// URL delimiters, spaces, controls, an address that does not parse, and any character beyond
// ASCII (international names are refused rather than converted; a caller passes their ASCII form).
std::optional<std::wstring> ServerName(std::wstring_view server);

// "host" or "[v6]" (a zone written "%25zone"), then ":port" unless it is the scheme's default: the
// authority of a URL for `server` as ServerName gives it.
std::string UrlAuthority(std::wstring_view server, INTERNET_PORT port, bool secure);
// The Host header's value: the authority without the zone, which only means something on the
// sending machine.
std::string HostHeader(std::wstring_view server, INTERNET_PORT port, bool secure);

} // namespace WinPort::Internet
