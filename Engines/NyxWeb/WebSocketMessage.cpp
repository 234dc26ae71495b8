/*
 * Carries one text through construction, copy and move; only the string member holds state.
 */
#include "WebSocketMessage.h"

#include <utility>

namespace NyxWeb::WebSocket {

IWebSocketMessage::~IWebSocketMessage() = default;

Message::Message(const NyxStringT<wchar_t>& text) : data(text) {}
Message::Message(NyxStringT<wchar_t>&& text) noexcept : data(std::move(text)) {}
Message::Message(const Message& other) : IWebSocketMessage(other), data(other.data) {}
// The base has no data, so copying it first leaves other.data whole for the move.
Message::Message(Message&& other) noexcept : IWebSocketMessage(other), data(std::move(other.data)) {}

Message& Message::operator=(const Message& other)
{
    data = other.data;
    return *this;
}

Message& Message::operator=(Message&& other) noexcept
{
    data = std::move(other.data);
    return *this;
}

Message::~Message() = default;

NyxStringT<wchar_t> Message::GetData() const
{
    // Returned by value, so a handler can keep the text after the message is gone.
    return data;
}

} // namespace NyxWeb::WebSocket
