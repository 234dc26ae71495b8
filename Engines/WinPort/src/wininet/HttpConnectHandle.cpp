/*
 * Keeps the credentials for a connection's server and proxy and maps the four credential options
 * onto them. SetOption and QueryOption handle those options here and leave the others to
 * InternetHandle. After construction the two sets are reached only through StoreCredential and the
 * two getters, which take credentialGuard, so threads can share the connection.
 */
#include "HttpConnectHandle.h"

namespace WinPort::Internet {

bool IsCredentialOption(DWORD option)
{
    return option == INTERNET_OPTION_USERNAME || option == INTERNET_OPTION_PASSWORD ||
           option == INTERNET_OPTION_PROXY_USERNAME || option == INTERNET_OPTION_PROXY_PASSWORD;
}

// The base class is initialised before the members, so it is given sessionHandle before the move
// into `session` empties it.
HttpConnectHandle::HttpConnectHandle(std::shared_ptr<SessionHandle> sessionHandle, std::wstring serverName,
                                     INTERNET_PORT serverPort, Credentials credentials, DWORD connectFlags,
                                     DWORD_PTR context)
    : InternetHandle(INTERNET_HANDLE_TYPE_CONNECT_HTTP, sessionHandle, context),
      session(std::move(sessionHandle)), server(std::move(serverName)), port(serverPort), flags(connectFlags),
      serverCredentials(std::move(credentials))
{
}

Credentials HttpConnectHandle::ServerCredentials() const
{
    // The copy is made under the lock, so a later StoreCredential cannot change it while the
    // caller reads it.
    std::lock_guard lock(credentialGuard);
    return serverCredentials;
}

Credentials HttpConnectHandle::ProxyCredentials() const
{
    std::lock_guard lock(credentialGuard);
    return proxyCredentials;
}

void HttpConnectHandle::StoreCredential(DWORD option, std::wstring value)
{
    std::lock_guard lock(credentialGuard);
    bool proxy = option == INTERNET_OPTION_PROXY_USERNAME || option == INTERNET_OPTION_PROXY_PASSWORD;
    Credentials& target = proxy ? proxyCredentials : serverCredentials;
    // An empty user name still sets hasUser; storing a password leaves hasUser as it was.
    if (option == INTERNET_OPTION_USERNAME || option == INTERNET_OPTION_PROXY_USERNAME) {
        target.user = std::move(value);
        target.hasUser = true;
    } else {
        target.password = std::move(value);
    }
}

BOOL HttpConnectHandle::SetOption(DWORD option, const void* buffer, DWORD length)
{
    if (!IsCredentialOption(option))
        return InternetHandle::SetOption(option, buffer, length);
    StoreCredential(option, ReadTextOption(buffer, length));
    return TRUE;
}

BOOL HttpConnectHandle::QueryOption(DWORD option, void* buffer, DWORD* length)
{
    if (!IsCredentialOption(option))
        return InternetHandle::QueryOption(option, buffer, length);
    bool proxy = option == INTERNET_OPTION_PROXY_USERNAME || option == INTERNET_OPTION_PROXY_PASSWORD;
    Credentials c = proxy ? ProxyCredentials() : ServerCredentials();
    bool user = option == INTERNET_OPTION_USERNAME || option == INTERNET_OPTION_PROXY_USERNAME;
    return WriteTextOption(user ? c.user : c.password, buffer, length);
}

} // namespace WinPort::Internet
