#pragma once
// The WinINet error code a WinINet user sees for each failure of the FTP client.
#include "FtpError.h"

#include <windows.h>

namespace WinPort::Internet {

DWORD WinInetError(Ftp::Error error);

} // namespace WinPort::Internet
