#pragma once
// The seam between InternetConnectW and the FTP service: InternetConnectW with INTERNET_SERVICE_FTP
// hands its arguments here. The FTP service connects and logs in at once and returns the published
// connection handle (PublishHandle), or null with the last error set (and the server's reply in the
// thread's last response info).
#include "SessionHandle.h"

HINTERNET WinPortFtpConnect(const std::shared_ptr<WinPort::Internet::SessionHandle>& session, LPCWSTR server,
                            INTERNET_PORT port, LPCWSTR user, LPCWSTR password, DWORD flags,
                            DWORD_PTR context);
