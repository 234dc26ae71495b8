// Placeholder of the FTP service until its client lands: every FTP connection is refused.
#include "../FtpService.h"

HINTERNET WinPortFtpConnect(const std::shared_ptr<WinPort::Internet::SessionHandle>&, LPCWSTR, INTERNET_PORT,
                            LPCWSTR, LPCWSTR, DWORD, DWORD_PTR)
{
    SetLastError(ERROR_INTERNET_INVALID_OPERATION);
    return nullptr;
}
