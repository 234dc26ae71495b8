#pragma once
// Host name to addresses. Numeric addresses are parsed at once; names are looked up on a helper
// thread so that the wait for them honours the time-out and the cancel events.
#include "Address.h"
#include "FtpError.h"
#include "Socket.h"

#include <string>
#include <vector>

namespace WinPort::Ftp {

Error Resolve(const std::string& host, uint16_t port, const Wait& wait, std::vector<Address>& out);

} // namespace WinPort::Ftp
