#pragma once
// The handle InternetConnectW gives for the HTTP service: the server, its port and the credentials
// its requests answer challenges with. It makes no connection itself.
#include "SessionHandle.h"

namespace WinPort::Internet {

struct Credentials {
    std::wstring user;
    std::wstring password;
    bool hasUser = false; // a user was given (possibly with an empty password)
};

class HttpConnectHandle final : public InternetHandle {
  public:
    HttpConnectHandle(std::shared_ptr<SessionHandle> session, std::wstring server, INTERNET_PORT port,
                      Credentials credentials, DWORD flags, DWORD_PTR context);

    const SessionHandle& Session() const { return *session; }
    const std::wstring& Server() const { return server; }
    // The port given to InternetConnectW; INTERNET_INVALID_PORT_NUMBER means the scheme's default.
    INTERNET_PORT Port() const { return port; }
    DWORD Flags() const { return flags; }

    // The credentials for this server: from InternetConnectW, or stored later through the user
    // name and password options of the connection or of one of its requests (the stand-in for
    // the platform's per-server credential cache, so that a new request after an error dialog
    // uses what the dialog stored).
    Credentials ServerCredentials() const;
    Credentials ProxyCredentials() const;
    void StoreCredential(DWORD option, std::wstring value);

    BOOL SetOption(DWORD option, const void* buffer, DWORD length) override;
    BOOL QueryOption(DWORD option, void* buffer, DWORD* length) override;

  private:
    const std::shared_ptr<SessionHandle> session;
    const std::wstring server;
    const INTERNET_PORT port;
    const DWORD flags;
    mutable std::mutex credentialGuard;
    Credentials serverCredentials; // guarded by credentialGuard
    Credentials proxyCredentials;  // guarded by credentialGuard
};

// True for the four credential options (INTERNET_OPTION_USERNAME, ..._PASSWORD,
// ..._PROXY_USERNAME, ..._PROXY_PASSWORD).
bool IsCredentialOption(DWORD option);

} // namespace WinPort::Internet
