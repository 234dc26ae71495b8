#pragma once
// Hands out one WebSocket client and owns it: callers never delete the pointer they get.
#include "NyxWebAPI.h"
#include "WebSocketClient.h"

#include <memory>

namespace NyxWeb::WebSocket {

// Where a host gets its WebSocket client, so that tests can hand it another.
class NYXWEB_API IWebSocketClientProvider {
  public:
    IWebSocketClientProvider() = default;
    IWebSocketClientProvider(const IWebSocketClientProvider&) = default;
    IWebSocketClientProvider& operator=(const IWebSocketClientProvider&) = default;
    virtual ~IWebSocketClientProvider();
    // The provider's client; the provider keeps owning it.
    virtual IWebSocketClient* GetWebSocketClient() = 0;
};

// Provides one Client, made on first use and destroyed with the provider.
class NYXWEB_API WebSocketClientProvider : public IWebSocketClientProvider {
  public:
    WebSocketClientProvider();
    WebSocketClientProvider(const WebSocketClientProvider&) = delete;
    WebSocketClientProvider& operator=(const WebSocketClientProvider&) = delete;
    ~WebSocketClientProvider() override;
    // The same client on every call, made on the first.
    IWebSocketClient* GetWebSocketClient() override;

  private:
    std::unique_ptr<IWebSocketClient> client;
};

} // namespace NyxWeb::WebSocket
