#pragma once
// The handle InternetOpenW gives: the agent and the proxy choice, inherited by every connection.
#include "InternetHandle.h"

namespace WinPort::Internet {

class SessionHandle final : public InternetHandle {
  public:
    SessionHandle(std::wstring agent, DWORD accessType, std::wstring proxy, std::wstring proxyBypass,
                  DWORD flags);

    std::wstring Agent() const;
    // INTERNET_OPEN_TYPE_*: PRECONFIG takes proxies from the environment, DIRECT uses none, PROXY
    // uses Proxy() (and ProxyBypass()).
    DWORD AccessType() const { return accessType; }
    const std::wstring& Proxy() const { return proxy; }
    const std::wstring& ProxyBypass() const { return proxyBypass; }
    DWORD Flags() const { return flags; }

    BOOL SetOption(DWORD option, const void* buffer, DWORD length) override;
    BOOL QueryOption(DWORD option, void* buffer, DWORD* length) override;

  private:
    const DWORD accessType;
    const std::wstring proxy;
    const std::wstring proxyBypass;
    const DWORD flags;
    mutable std::mutex agentGuard;
    std::wstring agent; // guarded by agentGuard (INTERNET_OPTION_USER_AGENT may change it)
};

} // namespace WinPort::Internet
