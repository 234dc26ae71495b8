#pragma once
// The objects behind WinHTTP's handles: session, connection, request and WebSocket. They live in
// WinPort's process-wide handle table (values never reused); a call holds a reference on its object
// for as long as it runs, so WinHttpCloseHandle from another thread never frees an object under a
// blocked call: it tells the object, which ends the call, and the last reference frees it.
#include "WebSocketTransport.h"
#include "win32/KernelObject.h"

#include <mutex>

namespace WinPort::WinHttp {

class HttpObject : public KernelObject {
  public:
    // WinHttpCloseHandle closes these; CloseHandle refuses them.
    bool ClosedByCloseHandle() const final { return false; }
    // The handle was closed: end every call that blocks on this object.
    virtual void OnHandleClosed() {}
    // WinHttpSetOption with a time-out option. Only sessions and requests have time-outs.
    virtual DWORD SetTimeout(DWORD option, DWORD milliseconds);
};

// The object of a live handle of the expected kind; null with ERROR_INVALID_HANDLE for an unknown
// handle or ERROR_WINHTTP_INCORRECT_HANDLE_TYPE for another kind, in `error`.
std::shared_ptr<HttpObject> LookupObject(HINTERNET handle, DWORD& error);
template <class T> std::shared_ptr<T> LookupObjectAs(HINTERNET handle, DWORD& error)
{
    std::shared_ptr<HttpObject> object = LookupObject(handle, error);
    if (!object)
        return nullptr;
    auto typed = std::dynamic_pointer_cast<T>(object);
    if (!typed)
        error = ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
    return typed;
}
HINTERNET PublishObject(std::shared_ptr<HttpObject> object);

// Time-outs that WinHttpSetOption may change from any thread.
class TimeoutOptions {
  public:
    explicit TimeoutOptions(const Timeouts& initial) : values(initial) {}
    // ERROR_WINHTTP_INVALID_OPTION for an option that is not a time-out. 0 and 0xFFFFFFFF mean
    // no limit.
    DWORD Set(DWORD option, DWORD milliseconds);
    Timeouts Get() const;

  private:
    mutable std::mutex mutex;
    Timeouts values;
};

class Session final : public HttpObject {
  public:
    explicit Session(std::optional<std::string> agent) : agent(std::move(agent)), timeouts(Timeouts{}) {}
    DWORD SetTimeout(DWORD option, DWORD milliseconds) override { return timeouts.Set(option, milliseconds); }
    Timeouts GetTimeouts() const { return timeouts.Get(); }

    const std::optional<std::string> agent; // none: no User-Agent header at all

  private:
    TimeoutOptions timeouts;
};

class Connection final : public HttpObject {
  public:
    Connection(std::shared_ptr<Session> session, std::wstring host, INTERNET_PORT port)
        : session(std::move(session)), host(std::move(host)), port(port)
    {
    }

    const std::shared_ptr<Session> session;
    const std::wstring host;  // a name, an IPv4 address or a bare IPv6 address
    const INTERNET_PORT port; // INTERNET_DEFAULT_PORT: the scheme's
};

class Request final : public HttpObject {
  public:
    Request(std::shared_ptr<Connection> connection, std::string verb, std::string target, bool secure,
            HeaderFields headers);
    ~Request() override;

    DWORD SetTimeout(DWORD option, DWORD milliseconds) override { return timeouts.Set(option, milliseconds); }
    DWORD RequestUpgrade();
    DWORD AddHeaders(const HeaderFields& fields, DWORD modifiers);
    // WinHttpSendRequest, with the extra headers of that call.
    DWORD Send(const HeaderFields& extra);
    DWORD ReceiveResponse();
    DWORD Response(ResponseHead& head) const;
    // Hands the upgraded connection over to a WebSocket handle; the request keeps its response.
    DWORD CompleteUpgrade(std::shared_ptr<WebSocketTransport>& webSocket);
    void OnHandleClosed() override;

  private:
    enum class State { Open, Sending, Sent, Receiving, Answered, Upgraded, Failed };
    UpgradeRequest MakeUpgrade(const HeaderFields& extra) const;
    DWORD Finish(State next, DWORD error);

    const std::shared_ptr<Connection> connection;
    const std::string verb;
    const std::string target;
    const bool secure;
    TimeoutOptions timeouts;

    mutable std::mutex mutex; // guards the fields below
    State state = State::Open;
    bool closed = false;
    bool upgradeRequested = false;
    bool upgraded = false;
    HeaderFields headers;
    ResponseHead response;
    std::shared_ptr<WebSocketTransport> transport; // until handed to the WebSocket
};

class WebSocket final : public HttpObject {
  public:
    explicit WebSocket(std::shared_ptr<WebSocketTransport> transport) : transport(std::move(transport)) {}
    // The engine keeps a connection alive while an operation is pending on it: drop it when the
    // handle goes, or the connection would linger unowned.
    ~WebSocket() override { transport->Abort(); }
    void OnHandleClosed() override { transport->Abort(); }

    const std::shared_ptr<WebSocketTransport> transport;
};

} // namespace WinPort::WinHttp
