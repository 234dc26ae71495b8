/*
 * Carries a request from opening to its WebSocket, along with handle lookup and time-out settings.
 * After RequestUpgrade, Send leads from Open to Sent, ReceiveResponse to Answered, and
 * CompleteUpgrade to Upgraded, when the transport changes owner. Errors from the transport lead to
 * Failed, from which Send may start afresh. The request's mutex guards the state but is released
 * while the transport opens or awaits the response, so OnHandleClosed can abort it from another
 * thread; Finish then reports the cancellation.
 */
#include "HttpObjects.h"

#include "RequestHeaders.h"

#include "win32/Utf8.h"
#include "wininet/ServerName.h"

namespace WinPort::WinHttp {

// The answer of object kinds that do not override it; sessions and requests do.
DWORD HttpObject::SetTimeout(DWORD, DWORD)
{
    return ERROR_WINHTTP_INCORRECT_HANDLE_TYPE;
}

std::shared_ptr<HttpObject> LookupObject(HINTERNET handle, DWORD& error)
{
    auto object = handle ? LookupHandleAs<HttpObject>(handle) : nullptr;
    if (!object)
        error = ERROR_INVALID_HANDLE;
    return object;
}

HINTERNET PublishObject(std::shared_ptr<HttpObject> object)
{
    return AddHandle(std::move(object));
}

DWORD TimeoutOptions::Set(DWORD option, DWORD milliseconds)
{
    // Both spellings of "no limit" are stored as 0, while 5000 stays 5000.
    DWORD value = milliseconds == 0xFFFFFFFF ? 0 : milliseconds;
    std::lock_guard lock(mutex);
    switch (option) {
    case WINHTTP_OPTION_RESOLVE_TIMEOUT:
        values.resolve = value;
        break;
    case WINHTTP_OPTION_CONNECT_TIMEOUT:
        values.connect = value;
        break;
    case WINHTTP_OPTION_SEND_TIMEOUT:
        values.send = value;
        break;
    case WINHTTP_OPTION_RECEIVE_TIMEOUT:
        values.receive = value;
        break;
    case WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT:
        values.receiveResponse = value;
        break;
    default:
        return ERROR_WINHTTP_INVALID_OPTION;
    }
    return ERROR_SUCCESS;
}

Timeouts TimeoutOptions::Get() const
{
    std::lock_guard lock(mutex);
    return values;
}

// `this->` is needed: the parameter of the same name has been moved from by then. The member is
// declared before `timeouts`, so it is already set. The session's time-outs are copied, and later
// changes to the session do not reach this request.
Request::Request(std::shared_ptr<Connection> connection, std::string verb, std::string target, bool secure,
                 HeaderFields headers)
    : connection(std::move(connection)), verb(std::move(verb)), target(std::move(target)), secure(secure),
      timeouts(this->connection->session->GetTimeouts()), headers(std::move(headers))
{
}

Request::~Request()
{
    // Null if nothing was sent or CompleteUpgrade has handed the transport over; the WebSocket's
    // connection is not touched then.
    if (transport)
        transport->Abort();
}

DWORD Request::RequestUpgrade()
{
    std::lock_guard lock(mutex);
    if (state != State::Open)
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    upgradeRequested = true;
    return ERROR_SUCCESS;
}

DWORD Request::AddHeaders(const HeaderFields& fields, DWORD modifiers)
{
    std::lock_guard lock(mutex);
    // The same states from which Send may start, so headers cannot change during an exchange.
    if (state != State::Open && state != State::Failed && state != State::Answered)
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    return AddHeaderFields(headers, fields, modifiers);
}

DWORD Request::Send(const HeaderFields& extra)
{
    std::shared_ptr<WebSocketTransport> sending;
    UpgradeRequest upgrade;
    {
        std::lock_guard lock(mutex);
        if (closed)
            return ERROR_WINHTTP_OPERATION_CANCELLED;
        if (state != State::Open && state != State::Failed && state != State::Answered)
            return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
        // WinPort's requests exist to become WebSockets: a plain exchange has no engine here.
        if (!upgradeRequested || verb != "GET")
            return ERROR_NOT_SUPPORTED;
        // Sending again abandons the earlier connection and starts on a new transport.
        if (transport)
            transport->Abort();
        transport = WebSocketTransport::Create(secure);
        sending = transport;
        upgrade = MakeUpgrade(extra);
        // Set before the lock is released, so a second Send or a ReceiveResponse from another
        // thread is refused while this one runs.
        state = State::Sending;
    }
    return Finish(State::Sent, sending->Open(std::move(upgrade)));
}

DWORD Request::ReceiveResponse()
{
    std::shared_ptr<WebSocketTransport> receiving;
    {
        std::lock_guard lock(mutex);
        if (closed)
            return ERROR_WINHTTP_OPERATION_CANCELLED;
        if (state != State::Sent)
            return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
        receiving = transport;
        state = State::Receiving;
    }
    // Filled without the lock and stored only on success, before Finish sets Answered, so Response
    // cannot return a half-written head.
    ResponseHead head;
    bool switched = false;
    DWORD error = receiving->AwaitResponse(head, switched);
    if (error == ERROR_SUCCESS) {
        std::lock_guard lock(mutex);
        response = std::move(head);
        upgraded = switched;
    }
    return Finish(State::Answered, error);
}

DWORD Request::Finish(State next, DWORD error)
{
    std::lock_guard lock(mutex);
    // Closing wins even over an operation that has just succeeded.
    if (closed)
        error = ERROR_WINHTTP_OPERATION_CANCELLED;
    state = error == ERROR_SUCCESS ? next : State::Failed;
    return error;
}

DWORD Request::Response(ResponseHead& head) const
{
    std::lock_guard lock(mutex);
    if (state != State::Answered && state != State::Upgraded)
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    head = response;
    return ERROR_SUCCESS;
}

DWORD Request::CompleteUpgrade(std::shared_ptr<WebSocketTransport>& webSocket)
{
    std::lock_guard lock(mutex);
    if (state != State::Answered || !upgradeRequested)
        return ERROR_WINHTTP_INCORRECT_HANDLE_STATE;
    // The state stays Answered, so the server's refusal can still be read through Response.
    if (!upgraded)
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE; // the server did not switch protocols
    state = State::Upgraded;
    webSocket = std::move(transport);
    return ERROR_SUCCESS;
}

void Request::OnHandleClosed()
{
    std::shared_ptr<WebSocketTransport> aborting;
    {
        std::lock_guard lock(mutex);
        closed = true;
        // The copy keeps the transport alive while Abort runs outside the lock. With `closed`
        // already set, a later Send or ReceiveResponse is refused.
        aborting = transport;
    }
    if (aborting)
        aborting->Abort();
}

// Send calls this with the mutex held, which covers the read of `headers`.
UpgradeRequest Request::MakeUpgrade(const HeaderFields& extra) const
{
    INTERNET_PORT port = connection->port;
    // A connection without an explicit port gets 443 when secure, otherwise 80.
    if (port == INTERNET_DEFAULT_PORT)
        port = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    UpgradeRequest upgrade;
    upgrade.host = WideToUtf8(connection->host);
    upgrade.service = std::to_string(port);
    upgrade.hostHeader = Internet::HostHeader(connection->host, port, secure);
    upgrade.target = target;
    upgrade.headers = headers;
    // Added to the copy only: the next Send does not repeat them.
    AddHeaderFields(upgrade.headers, extra, 0);
    upgrade.userAgent = connection->session->agent;
    upgrade.timeouts = timeouts.Get();
    return upgrade;
}

} // namespace WinPort::WinHttp
