/*
 * Picks the engine at run time, so callers depend only on the abstract transport.
 */
#include "WebSocketTransport.h"

#include "WebSocketEngines.h"

namespace WinPort::WinHttp {

std::shared_ptr<WebSocketTransport> WebSocketTransport::Create(bool secure)
{
    return secure ? MakeTlsWebSocket() : MakePlainWebSocket();
}

} // namespace WinPort::WinHttp
