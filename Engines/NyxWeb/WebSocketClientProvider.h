#pragma once
// Hands out one WebSocket client and owns it: callers never delete the pointer they get.
#include "NyxWebAPI.h"
#include "WebSocketClient.h"

#include <memory>

namespace NyxWeb::WebSocket {

class NYXWEB_API IWebSocketClientProvider {
  public:
    IWebSocketClientProvider() = default;
    IWebSocketClientProvider(const IWebSocketClientProvider&) = default;
    IWebSocketClientProvider& operator=(const IWebSocketClientProvider&) = default;
    virtual ~IWebSocketClientProvider();
    virtual IWebSocketClient* GetWebSocketClient() = 0;
};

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
