/*
 * Builds the client lazily: a provider that is never asked creates none, and the pointer handed
 * out dies with the provider.
 */
#include "WebSocketClientProvider.h"

namespace NyxWeb::WebSocket {

IWebSocketClientProvider::~IWebSocketClientProvider() = default;

WebSocketClientProvider::WebSocketClientProvider() = default;
WebSocketClientProvider::~WebSocketClientProvider() = default;

IWebSocketClient* WebSocketClientProvider::GetWebSocketClient()
{
    if (!client)
        client = std::make_unique<Client>();
    return client.get();
}

} // namespace NyxWeb::WebSocket
