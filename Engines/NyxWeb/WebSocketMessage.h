#pragma once
// One received WebSocket text message, as the client's receive handler sees it.
#include "NyxWebAPI.h"

#include <NyxString.h>

namespace NyxWeb::WebSocket {

// What a receive handler is given; valid only during the handler's call.
class NYXWEB_API IWebSocketMessage {
  public:
    IWebSocketMessage() = default;
    IWebSocketMessage(const IWebSocketMessage&) = default;
    IWebSocketMessage& operator=(const IWebSocketMessage&) = default;
    virtual ~IWebSocketMessage();
    // The whole text of the message, decoded from UTF-8.
    virtual NyxStringT<wchar_t> GetData() const = 0;
};

// A message holding its own copy of the text.
class NYXWEB_API Message : public IWebSocketMessage {
  public:
    // Copies the text.
    Message(const NyxStringT<wchar_t>& text);
    // Takes the text over, without a copy.
    Message(NyxStringT<wchar_t>&& text) noexcept;
    // Copies, moves and assignments carry the text; a moved-from message is empty.
    //@{
    Message(const Message& other);
    Message(Message&& other) noexcept;
    Message& operator=(const Message& other);
    Message& operator=(Message&& other) noexcept;
    //@}
    ~Message() override;
    NyxStringT<wchar_t> GetData() const override;

  private:
    NyxStringT<wchar_t> data; // the whole text of the message
};

} // namespace NyxWeb::WebSocket
