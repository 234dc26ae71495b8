#pragma once
// The WinINet status callback of every FTP session's Internet handle: WinINet's steps become status
// texts from the host's resources, posted to the record's window and appended to its log. The
// context is the record's address; anything else is ignored.
#include <windows.h>
#include <wininet.h>

namespace NyxWeb::Ftp {

void CALLBACK StatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                             DWORD infoLength);

} // namespace NyxWeb::Ftp
