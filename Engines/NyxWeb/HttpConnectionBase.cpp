/*
 * Stores the settings, state and error of an exchange in protected members for the derived
 * connection to act on; no code here touches the network. The setters neither validate their
 * argument nor look at the state, so a call in any phase overwrites the stored value. Nothing is
 * locked.
 */
#include "HttpConnectionBase.h"

namespace NyxWeb::Http::Platform {

// In each initializer the name in parentheses is the parameter, so the transport parameter is
// empty after the move and only the member holds it.
ConnectionBase::ConnectionBase(std::shared_ptr<Http::Transport> transport, const NyxStringT<wchar_t>& url,
                               const NyxStringT<wchar_t>& method, const NyxStringT<wchar_t>& userAgent,
                               const NyxStringT<wchar_t>& referrer)
    : transport(std::move(transport)), url(url), method(method), userAgent(userAgent), referrer(referrer)
{
}

ConnectionBase::~ConnectionBase() = default;

ConnectionState ConnectionBase::GetState() const
{
    return state;
}

void ConnectionBase::SetUILanguage(uint16_t language)
{
    uiLanguage = language;
}

void ConnectionBase::SetAllowAutoRedirect(bool allow)
{
    allowAutoRedirect = allow;
}

void ConnectionBase::SetKeepAlive(bool value)
{
    keepAlive = value;
}

void ConnectionBase::SetTimeout(NyxUtils::TimeDelta value)
{
    timeout = value;
}

void ConnectionBase::SetRequestProgressCallback(const ProgressCallback& callback)
{
    requestProgress = callback;
}

void ConnectionBase::SetResponseProgressCallback(const ProgressCallback& callback)
{
    responseProgress = callback;
}

NyxStringT<wchar_t> ConnectionBase::GetErrorMessage() const
{
    return errorMessage;
}

uint32_t ConnectionBase::GetErrorCode() const
{
    return errorCode;
}

} // namespace NyxWeb::Http::Platform
