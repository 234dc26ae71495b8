/*
 * Answers option calls on a session: the user agent can change under its own lock, the proxy
 * choice is fixed at construction, and other options fall through to InternetHandle.
 */
#include "SessionHandle.h"

#include "GlobalOptions.h"

namespace WinPort::Internet {

SessionHandle::SessionHandle(std::wstring agentText, DWORD access, std::wstring proxyText,
                             std::wstring bypassText, DWORD openFlags)
    : InternetHandle(INTERNET_HANDLE_TYPE_INTERNET, nullptr, 0), accessType(access),
      proxy(std::move(proxyText)), proxyBypass(std::move(bypassText)), flags(openFlags),
      agent(std::move(agentText))
{
}

std::wstring SessionHandle::Agent() const
{
    // The copy is made under the lock, because SetOption may replace the text from another thread.
    std::lock_guard lock(agentGuard);
    return agent;
}

BOOL SessionHandle::SetOption(DWORD option, const void* buffer, DWORD length)
{
    if (option != INTERNET_OPTION_USER_AGENT)
        return InternetHandle::SetOption(option, buffer, length);
    std::lock_guard lock(agentGuard);
    agent = ReadTextOption(buffer, length);
    return TRUE;
}

BOOL SessionHandle::QueryOption(DWORD option, void* buffer, DWORD* length)
{
    if (option == INTERNET_OPTION_USER_AGENT)
        return WriteTextOption(Agent(), buffer, length);
    if (option != INTERNET_OPTION_PROXY)
        return InternetHandle::QueryOption(option, buffer, length);
    if (accessType == INTERNET_OPEN_TYPE_PROXY)
        return WriteProxyInfo(accessType, proxy, proxyBypass, buffer, length);
    // Empty texts are reported here even if the constructor was given a proxy or bypass list.
    if (accessType == INTERNET_OPEN_TYPE_DIRECT)
        return WriteProxyInfo(accessType, {}, {}, buffer, length);
    // Any other access type, such as INTERNET_OPEN_TYPE_PRECONFIG, ends here.
    return WriteEnvironmentProxyInfo(buffer, length);
}

} // namespace WinPort::Internet
