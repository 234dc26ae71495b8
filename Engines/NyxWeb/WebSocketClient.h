#pragma once
// The WebSocket client: one session to one server, kept up by a worker thread of its own that
// reconnects after every loss until the client is closed. Text messages only.
//
// Handlers: receive, connect and error run on the worker thread; close runs on the thread that
// calls Close or destroys the client. Handlers may call Run, Close, Send and the setters, and Close
// stays bounded whatever they call: a Run from a worker's handler starts nothing (after that
// worker's own handler called Close, it takes the stop back and the session goes on), a Close from
// the close handler does not call it again, and a close handler's Run during destruction starts
// nothing. No handler may destroy its client. Settings and handshake headers take effect at the
// next connection attempt.
#include "NyxWebAPI.h"
#include "WebSocketMessage.h"

#include <NyxString.h>

#include <functional>
#include <memory>

namespace NyxWeb::WebSocket {

class ClientImpl;

// What a host programs against; Client is the implementation. Every operation may come from any
// thread, handlers included (see above for what a handler may call).
class NYXWEB_API IWebSocketClient {
  public:
    IWebSocketClient() = default;
    IWebSocketClient(const IWebSocketClient&) = default;
    IWebSocketClient& operator=(const IWebSocketClient&) = default;
    virtual ~IWebSocketClient();

    // Starts the worker thread, which connects and reconnects until Close; returns at once.
    // Connection failures reach the error handler, never the caller.
    virtual void Run() = 0;
    // Ends the session (a close frame when one is up), joins the worker and calls the close handler.
    // Settings, handlers, headers and unsent messages stay for a later Run.
    virtual void Close() = 0;
    // The server's host name or address; empty until set.
    virtual NyxStringT<wchar_t> GetHost() const = 0;
    // Read at each connection attempt; not checked.
    virtual void SetHost(const NyxStringT<wchar_t>& host) = 0;
    // The server's port; 0 until set.
    virtual int GetPort() const = 0;
    // Read at each connection attempt; port 443 speaks TLS (wss), every other port plain ws.
    virtual void SetPort(int port) = 0;
    // The request path of the upgrade; "/" until set.
    virtual NyxStringT<wchar_t> GetPath() const = 0;
    // Read at each connection attempt; not checked.
    virtual void SetPath(const NyxStringT<wchar_t>& path) = 0;
    // Queues one text message (sent as UTF-8); it goes out once a session is up, in the order queued.
    virtual void Send(const NyxStringT<wchar_t>& text) = 0;
    // Called on the worker thread for each complete text message; empty clears it.
    virtual void SetOnRecvHandler(std::function<void(const IWebSocketMessage&)> handler) = 0;
    // Called on the worker thread after each successful upgrade; empty clears it.
    virtual void SetOnConnectHandler(std::function<void()> handler) = 0;
    // Called on the thread of Close (or of the destructor) at the end of every Close; empty clears it.
    virtual void SetOnCloseHandler(std::function<void()> handler) = 0;
    // Called on the worker thread with the text of each failed attempt or lost session; empty clears it.
    virtual void SetOnErrorHandler(std::function<void(const NyxStringT<wchar_t>&)> handler) = 0;
    // The pause between a loss and the next attempt, in milliseconds; 1000 until set.
    virtual int GetReconnectionTimeout() const = 0;
    // Read at each pause.
    virtual void SetReconnectionTimeout(int milliseconds) = 0;
    // A header for every later handshake, under its lower-cased name (one value per name, the last
    // one given); an empty name is ignored.
    // A name that is no HTTP token, or a value with CR, LF or NUL, is refused and not stored: the
    // error handler (when set) is called at once on the calling thread with a text that names the
    // header but never shows its value, and GetLastError() then answers ERROR_INVALID_PARAMETER
    // (ERROR_SUCCESS after a header that was taken, or an empty name, which is ignored).
    virtual void AddHandshakeHeader(const NyxStringT<wchar_t>& name, const NyxStringT<wchar_t>& value) = 0;
    // The largest incoming text message, in bytes of UTF-8 (16 MiB for a new client). A server's
    // message that grows past it fails the connection: the client sends close code 1009 (message
    // too big), drops the connection, reports the error and connects again after its pause.
    //@{
    virtual size_t GetMaxMessageSize() const = 0;
    virtual void SetMaxMessageSize(size_t bytes) = 0;
    //@}
};

// The WebSocket client over WinHTTP, with a worker thread of its own while it runs.
class NYXWEB_API Client : public IWebSocketClient {
  public:
    // Host empty, path "/", reconnection time-out 1000 ms, port 0 (not set: give one before Run),
    // messages up to 16 MiB.
    Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    // Runs Close (so a close handler is called), then ends the session.
    ~Client() override;

    void Run() override;
    void Close() override;
    NyxStringT<wchar_t> GetHost() const override;
    void SetHost(const NyxStringT<wchar_t>& host) override;
    int GetPort() const override;
    void SetPort(int port) override;
    NyxStringT<wchar_t> GetPath() const override;
    void SetPath(const NyxStringT<wchar_t>& path) override;
    void Send(const NyxStringT<wchar_t>& text) override;
    void SetOnRecvHandler(std::function<void(const IWebSocketMessage&)> handler) override;
    void SetOnConnectHandler(std::function<void()> handler) override;
    void SetOnCloseHandler(std::function<void()> handler) override;
    void SetOnErrorHandler(std::function<void(const NyxStringT<wchar_t>&)> handler) override;
    int GetReconnectionTimeout() const override;
    void SetReconnectionTimeout(int milliseconds) override;
    void AddHandshakeHeader(const NyxStringT<wchar_t>& name, const NyxStringT<wchar_t>& value) override;
    size_t GetMaxMessageSize() const override;
    void SetMaxMessageSize(size_t bytes) override;

  private:
    std::unique_ptr<ClientImpl> impl;
};

} // namespace NyxWeb::WebSocket
