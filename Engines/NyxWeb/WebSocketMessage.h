#pragma once
// One received WebSocket text message, as the client's receive handler sees it.
#include "NyxWebAPI.h"

#include <NyxString.h>

namespace NyxWeb::WebSocket {

class NYXWEB_API IWebSocketMessage {
  public:
    IWebSocketMessage() = default;
    IWebSocketMessage(const IWebSocketMessage&) = default;
    IWebSocketMessage& operator=(const IWebSocketMessage&) = default;
    virtual ~IWebSocketMessage();
    virtual NyxStringT<wchar_t> GetData() const = 0;
};

class NYXWEB_API Message : public IWebSocketMessage {
  public:
    Message(const NyxStringT<wchar_t>& text);
    Message(const Message& other);
    Message(Message&& other) noexcept;
    Message& operator=(const Message& other);
    Message& operator=(Message&& other) noexcept;
    ~Message() override;
    NyxStringT<wchar_t> GetData() const override;

  private:
    NyxStringT<wchar_t> data; // the whole text of the message
};

} // namespace NyxWeb::WebSocket
