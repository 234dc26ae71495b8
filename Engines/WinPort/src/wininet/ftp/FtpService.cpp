// InternetConnectW's FTP service: a new connection handle that connects and logs in at once.
#include "../FtpService.h"
#include "../ServerName.h"
#include "../WideText.h"
#include "FtpConnectionHandle.h"
#include "FtpNames.h"

namespace {

using WinPort::Internet::FtpConnectionHandle;

// What the server is told when nobody logs in by name; no e-mail address is known here.
constexpr const char* AnonymousUser = "anonymous";
constexpr const char* AnonymousPassword = "anonymous@";

bool IsEmpty(LPCWSTR text)
{
    return !text || !*text;
}

} // namespace

HINTERNET WinPortFtpConnect(const std::shared_ptr<WinPort::Internet::SessionHandle>& session, LPCWSTR server,
                            INTERNET_PORT port, LPCWSTR user, LPCWSTR password, DWORD flags,
                            DWORD_PTR context)
{
    using WinPort::Ftp::ToWireName;
    WinPort::Internet::ClearLastResponseInfo();
    // A password without a user name is refused, as the platform does.
    if (IsEmpty(server) || (IsEmpty(user) && !IsEmpty(password))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::optional<std::wstring> host = WinPort::Internet::ServerName(server);
    if (!host) {
        SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    const bool anonymous = IsEmpty(user);
    auto name = anonymous ? std::optional<std::string>(AnonymousUser) : ToWireName(user);
    auto secret =
        anonymous ? std::optional<std::string>(AnonymousPassword) : ToWireName(password ? password : L"");
    if (!name || !secret) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }

    auto connection = std::make_shared<FtpConnectionHandle>(session, flags, context);
    HINTERNET handle = WinPort::Internet::PublishHandle(connection);
    if (!connection->Connect(WinPort::Internet::ToUtf8(*host),
                             port == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_FTP_PORT : port, *name,
                             *secret)) {
        const DWORD error = GetLastError();
        WinPort::Internet::RetireHandle(handle);
        SetLastError(error);
        return nullptr;
    }
    return handle;
}
