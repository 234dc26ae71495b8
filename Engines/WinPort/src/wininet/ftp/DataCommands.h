#pragma once
// The texts that set up a data connection: the passive replies (EPSV's 229 and PASV's 227) and the
// active commands (EPRT and PORT).
#include "Address.h"

#include <optional>
#include <string>
#include <string_view>

namespace WinPort::Ftp {

// The port of "229 Entering Extended Passive Mode (|||port|)".
std::optional<uint16_t> ParseExtendedPassivePort(std::string_view reply);
// The port of "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)". The host part is not returned: the
// data connection goes to the control connection's peer, so a server cannot point it elsewhere.
std::optional<uint16_t> ParsePassivePort(std::string_view reply);
// "EPRT |1|127.0.0.1|port|" or "EPRT |2|::1|port|".
std::string ExtendedPortCommand(const Address& listening);
// "PORT h1,h2,h3,h4,p1,p2"; IPv4 only, empty for IPv6.
std::string PortCommand(const Address& listening);

} // namespace WinPort::Ftp
