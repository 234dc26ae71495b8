// Making the engine, and its connection: resolving, connecting, securing.
#include "WebSocketEngine.h"
#include "WebSocketEngines.h"

namespace WinPort::WinHttp::WebSocketEngine {

template <class Stream>
Engine<Stream>::Engine()
    : tls(kSecure ? MakeTlsContext() : nullptr), resolver(io), wire(io), ws(MakeStream()), closeWatch(io),
      rendezvous(io)
{
    // Observing lets the engine tell a close frame's write from the others. Only a plain stream
    // gets the wire, since only its sends may bypass the handlers; over TLS a send has to go
    // through the stream.
    ws.next_layer().Observe(this, kSecure ? nullptr : &wire);
}

template <class Stream>
DWORD Engine<Stream>::Open(UpgradeRequest upgrade)
{
    // Both slots are claimed before any work is posted, so that a failure while connecting can end
    // the waits on both. An engine already opening or aborted is refused.
    if (!rendezvous.Begin(Slot::Connect) || !rendezvous.Begin(Slot::Handshake))
        return Refusal();
    {
        std::lock_guard lock(stateMutex);
        timeouts = upgrade.timeouts;
    }
    // The time-out is read before the request is moved into the posted work. The lambda is mutable
    // because a const capture would be copied instead of moved.
    rendezvous.Arm(Slot::Connect, upgrade.timeouts.resolve);
    Post([upgrade = std::move(upgrade)](Engine& self) mutable { self.StartResolve(std::move(upgrade)); });
    return Await(Slot::Connect).error;
}

template <class Stream>
Stream Engine<Stream>::MakeStream()
{
    if constexpr (kSecure)
        return Stream(io, *tls);
    else
        return Stream(io);
}

template <class Stream>
void Engine<Stream>::FailOpen(DWORD error)
{
    // An opening that failed will not reach the upgrade, so both slots end here; leaving one
    // claimed would leave its waiter without a result.
    rendezvous.Complete(Slot::Connect, error);
    rendezvous.Complete(Slot::Handshake, error);
}

template <class Stream>
void Engine<Stream>::StartResolve(UpgradeRequest upgrade)
{
    assert(Driving());
    request = std::move(upgrade);
    // An abort may have come between the post and this handler, and its cancel cannot stop a
    // lookup that has not started.
    if (rendezvous.AbortError() != ERROR_SUCCESS)
        return FailOpen(rendezvous.AbortError());
    resolver.async_resolve(
        request.host, request.service,
        [self = this->shared_from_this()](const boost::system::error_code& error,
                                          const tcp::resolver::results_type& endpoints) {
            self->OnResolved(error, endpoints);
        });
}

template <class Stream>
void Engine<Stream>::OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints)
{
    assert(Driving());
    if (error)
        return FailOpen(ToWinHttpError(error, TransportStage::Resolve));
    if (rendezvous.AbortError() != ERROR_SUCCESS)
        return FailOpen(rendezvous.AbortError());
    // The connect phase gets a limit of its own: a lookup that took 4 of its 5 seconds leaves a
    // 60-second connect time-out whole. It covers all the endpoints tried.
    rendezvous.Arm(Slot::Connect, request.timeouts.connect);
    beast::get_lowest_layer(ws).async_connect(
        endpoints, [self = this->shared_from_this()](const boost::system::error_code& error,
                                                     const tcp::endpoint&) { self->OnConnected(error); });
}

template <class Stream>
void Engine<Stream>::OnConnected(const boost::system::error_code& error)
{
    assert(Driving());
    if (error)
        return FailOpen(ToWinHttpError(error, TransportStage::Connect));
    if (rendezvous.AbortError() != ERROR_SUCCESS)
        return FailOpen(rendezvous.AbortError());
    boost::system::error_code ignored; // only latency depends on it
    beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (kSecure) {
        if (!PrepareTls(ws.next_layer().next_layer().native_handle(), request.host))
            return FailOpen(ERROR_WINHTTP_SECURE_FAILURE);
        // The TLS handshake still belongs to the Connect slot, now bounded by the send time-out,
        // so Open does not return success before the connection is secured.
        rendezvous.Arm(Slot::Connect, request.timeouts.send);
        ws.next_layer().next_layer().async_handshake(
            ssl::stream_base::client,
            [self = this->shared_from_this()](const boost::system::error_code& error) {
                if (error)
                    return self->FailOpen(ToWinHttpError(error, TransportStage::Tls));
                self->StartUpgrade();
            });
    } else {
        StartUpgrade();
    }
}

// The definitions live in this unit, so they must be instantiated here for both streams; a member
// added without its two lines fails to link when used elsewhere.
template Engine<PlainStream>::Engine();
template DWORD Engine<PlainStream>::Open(UpgradeRequest upgrade);
template PlainStream Engine<PlainStream>::MakeStream();
template void Engine<PlainStream>::FailOpen(DWORD error);
template void Engine<PlainStream>::StartResolve(UpgradeRequest upgrade);
template void Engine<PlainStream>::OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints);
template void Engine<PlainStream>::OnConnected(const boost::system::error_code& error);
template Engine<TlsStream>::Engine();
template DWORD Engine<TlsStream>::Open(UpgradeRequest upgrade);
template TlsStream Engine<TlsStream>::MakeStream();
template void Engine<TlsStream>::FailOpen(DWORD error);
template void Engine<TlsStream>::StartResolve(UpgradeRequest upgrade);
template void Engine<TlsStream>::OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints);
template void Engine<TlsStream>::OnConnected(const boost::system::error_code& error);

} // namespace WinPort::WinHttp::WebSocketEngine

namespace WinPort::WinHttp {

std::shared_ptr<WebSocketTransport> MakePlainWebSocket()
{
    // The engine must be owned by a shared_ptr, since Open and its handlers call shared_from_this.
    return std::make_shared<WebSocketEngine::Engine<WebSocketEngine::PlainStream>>();
}

std::shared_ptr<WebSocketTransport> MakeTlsWebSocket()
{
    return std::make_shared<WebSocketEngine::Engine<WebSocketEngine::TlsStream>>();
}

} // namespace WinPort::WinHttp
