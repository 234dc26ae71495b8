/*
 * Forwards every operation of the public client to a ClientImpl that it alone owns, which keeps
 * the platform headers and members out of the public header. No state, checks or locking are added
 * here, so threading and handler rules rest with that object. It exists from construction to
 * destruction, and Client can't be copied or moved, so the calls need no null test.
 */
#include "WebSocketClient.h"

#include "WebSocketClientImpl_win.h"

namespace NyxWeb::WebSocket {

IWebSocketClient::~IWebSocketClient() = default;

Client::Client() : impl(std::make_unique<ClientImpl>()) {}
// Defaulted here and not in the header because deleting the ClientImpl needs its full type, which
// the header only declares.
Client::~Client() = default;

void Client::Run()
{
    impl->Run();
}

void Client::Close()
{
    impl->Close();
}

NyxStringT<wchar_t> Client::GetHost() const
{
    return impl->GetHost();
}

void Client::SetHost(const NyxStringT<wchar_t>& host)
{
    impl->SetHost(host);
}

int Client::GetPort() const
{
    return impl->GetPort();
}

void Client::SetPort(int port)
{
    impl->SetPort(port);
}

NyxStringT<wchar_t> Client::GetPath() const
{
    return impl->GetPath();
}

void Client::SetPath(const NyxStringT<wchar_t>& path)
{
    impl->SetPath(path);
}

void Client::Send(const NyxStringT<wchar_t>& text)
{
    impl->Send(text);
}

// Handlers arrive by value and are moved on, which spares a second copy of what they capture.
void Client::SetOnRecvHandler(std::function<void(const IWebSocketMessage&)> handler)
{
    impl->SetOnRecvHandler(std::move(handler));
}

void Client::SetOnConnectHandler(std::function<void()> handler)
{
    impl->SetOnConnectHandler(std::move(handler));
}

void Client::SetOnCloseHandler(std::function<void()> handler)
{
    impl->SetOnCloseHandler(std::move(handler));
}

void Client::SetOnErrorHandler(std::function<void(const NyxStringT<wchar_t>&)> handler)
{
    impl->SetOnErrorHandler(std::move(handler));
}

int Client::GetReconnectionTimeout() const
{
    return impl->GetReconnectionTimeout();
}

void Client::SetReconnectionTimeout(int milliseconds)
{
    impl->SetReconnectionTimeout(milliseconds);
}

void Client::AddHandshakeHeader(const NyxStringT<wchar_t>& name, const NyxStringT<wchar_t>& value)
{
    impl->AddHandshakeHeader(name, value);
}

size_t Client::GetMaxMessageSize() const
{
    return impl->GetMaxMessageSize();
}

void Client::SetMaxMessageSize(size_t bytes)
{
    impl->SetMaxMessageSize(bytes);
}

} // namespace NyxWeb::WebSocket
