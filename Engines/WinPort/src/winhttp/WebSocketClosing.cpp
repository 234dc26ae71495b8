// The close handshake, the bounded wait for the server to end the connection, and aborting.
#include "WebSocketEngine.h"

namespace WinPort::WinHttp::WebSocketEngine {

template <class Stream>
DWORD Engine<Stream>::Shutdown(USHORT status, std::string reason)
{
    bool answered;
    DWORD sendTimeout;
    {
        std::lock_guard lock(stateMutex);
        if (sendClosed)
            return ERROR_INVALID_OPERATION;
        sendClosed = true;
        answered = peerClose.has_value(); // the engine answered the peer's close frame already
        sendTimeout = timeouts.send;
    }
    if (answered)
        return ERROR_SUCCESS;
    DWORD error = StartClosing(status, std::move(reason));
    if (error != ERROR_SUCCESS)
        return error;
    return AwaitCloseFrame(sendTimeout);
}

template <class Stream>
DWORD Engine<Stream>::Close(USHORT status, std::string reason)
{
    if (rendezvous.Pending(Slot::Write))
        return ERROR_INVALID_OPERATION;
    bool frameNeeded;
    {
        std::lock_guard lock(stateMutex);
        receiveClosed = true;
        frameNeeded = !sendClosed && !peerClose;
        sendClosed = true;
    }
    rendezvous.Release(Slot::Read);
    if (frameNeeded) {
        DWORD error = StartClosing(status, std::move(reason));
        if (error != ERROR_SUCCESS)
            return error;
    } else if (!rendezvous.Pending(Slot::Close)) {
        return ERROR_SUCCESS; // nothing of the close handshake is outstanding
    }
    rendezvous.Arm(Slot::Close, kCloseTimeoutMs);
    return Await(Slot::Close).error;
}

template <class Stream>
DWORD Engine<Stream>::AwaitCloseFrame(DWORD timeoutMs)
{
    auto settled = [this] {
        return closeFrame == CloseFrame::Sent ? static_cast<DWORD>(ERROR_SUCCESS) : closeFrameError;
    };
    {
        // One step with the check: a frame settled after it completes the slot claimed here.
        std::lock_guard lock(stateMutex);
        if (CloseFrameSettled())
            return settled();
        if (!rendezvous.Begin(Slot::CloseFrame))
            return Refusal();
    }
    // Its write runs in the handlers that this wait drives: the wait is bounded like a send's.
    rendezvous.Arm(Slot::CloseFrame, timeoutMs);
    DWORD error = Await(Slot::CloseFrame).error;
    if (error != ERROR_SUCCESS)
        return error;
    std::lock_guard lock(stateMutex);
    return settled();
}

template <class Stream>
void Engine<Stream>::AbortWith(DWORD error)
{
    if (!rendezvous.Abort(error))
        return;
    // Every waiter has gone at once. The connection ends in a handler, and the context is run to
    // its end (the handlers of the cancelled operations too, each of which holds the engine), here
    // and now unless this is a handler (Rendezvous::Drain): an engine that nobody waits on any more
    // must still close its connection, and must not be kept alive by its own handlers.
    auto keep = this->shared_from_this();
    Post([](Engine& self) {
        self.resolver.cancel();
        self.closeWatch.cancel();
        self.ws.next_layer().ShutWire();
        beast::get_lowest_layer(self.ws).close();
    });
    rendezvous.Drain();
}

template <class Stream>
void Engine<Stream>::OnControlFrame(websocket::frame_type kind)
{
    assert(Driving());
    if (kind != websocket::frame_type::close)
        return;
    if (IsUndefinedCloseStatus(ws.reason().code))
        return RefuseClose();
    SetCloseState(CloseState::PeerSent);
    if (!closeDeadline)
        closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
}

template <class Stream>
void Engine<Stream>::RefuseClose()
{
    assert(Driving());
    SetCloseState(CloseState::Refused);
    if constexpr (!kSecure) {
        // Never blocks the handler: a full send buffer drops it (with what part of it went).
        if (closeState != CloseState::OursSent) {
            auto frame = MaskedCloseFrame(WINHTTP_WEB_SOCKET_PROTOCOL_ERROR_CLOSE_STATUS);
            if (wire.TrySend(frame.data(), frame.size()).outcome == Wire::Outcome::Handed) {
                wire.Release();
                ws.next_layer().WireFree();
            }
        }
        wire.Shut();
    }
    boost::system::error_code ignored;
    beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
}

template <class Stream>
void Engine<Stream>::WatchClosing()
{
    assert(Driving());
    watching = true;
    closeWatch.expires_after(kCloseWatchPeriod);
    closeWatch.async_wait([self = this->shared_from_this()](const boost::system::error_code& error) {
        if (!error)
            self->OnCloseWatch();
    });
}

template <class Stream>
void Engine<Stream>::OnCloseWatch()
{
    assert(Driving());
    watching = false;
    if (!readPending || rendezvous.AbortError() != ERROR_SUCCESS)
        return;
    if (!closeDeadline && !ws.is_open()) {
        // Our own close handshake reads the peer's answer without telling us; its status shows
        // that it came (an answer without a status cannot be told from none yet).
        bool answered = ws.reason().code != websocket::close_code::none;
        if (!ClosingByOurselves() || answered) {
            if (answered)
                SetCloseState(CloseState::PeerSent);
            closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
        }
    }
    if (closeDeadline && std::chrono::steady_clock::now() >= *closeDeadline) {
        bool peerClosed = closeState == CloseState::PeerSent || closeState == CloseState::Done;
        SetCloseState(peerClosed ? CloseState::Abandoned : CloseState::Refused);
        boost::system::error_code ignored;
        ws.next_layer().ShutWire();
        beast::get_lowest_layer(ws).socket().close(ignored);
        return;
    }
    WatchClosing();
}

template <class Stream>
void Engine<Stream>::RecordPeerClose()
{
    assert(Driving());
    const websocket::close_reason& reason = ws.reason();
    // A close frame without a status reads as "no status received", as WinHTTP reports it.
    USHORT status = reason.code == websocket::close_code::none
                        ? static_cast<USHORT>(WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS)
                        : static_cast<USHORT>(reason.code);
    std::lock_guard lock(stateMutex);
    if (!peerClose)
        peerClose = CloseStatus{status, std::string(reason.reason.data(), reason.reason.size())};
}

template <class Stream>
DWORD Engine<Stream>::StartClosing(USHORT status, std::string reason)
{
    if (!rendezvous.Begin(Slot::Close))
        return Refusal();
    Post([status, reason = std::move(reason)](Engine& self) {
        if (self.Stopped(Slot::Close))
            return;
        self.SetCloseState(CloseState::OursSent);
        self.ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(status), reason),
                            [self = self.shared_from_this()](const boost::system::error_code& error) {
                                self->OnClosed(error);
                            });
    });
    return ERROR_SUCCESS;
}

template <class Stream>
bool Engine<Stream>::WriteStarting(size_t bytes)
{
    assert(Driving());
    if (closeFrameLeft == 0) {
        std::lock_guard lock(stateMutex);
        if (closeFrame != CloseFrame::Unsent || !upgraded || writing || ws.is_open())
            return false;
        closeFrame = CloseFrame::Writing;
        closeFrameLeft = bytes;
    }
    return true;
}

template <class Stream>
void Engine<Stream>::WriteDone(const boost::system::error_code& error, size_t bytes)
{
    assert(Driving());
    closeFrameLeft = error ? 0 : closeFrameLeft - std::min(bytes, closeFrameLeft);
    if (error)
        SettleCloseFrame(CloseFrame::Failed, WriteError(error));
    else if (closeFrameLeft == 0)
        SettleCloseFrame(CloseFrame::Sent, ERROR_SUCCESS);
}

template <class Stream>
void Engine<Stream>::SettleCloseFrame(CloseFrame state, DWORD error)
{
    std::lock_guard lock(stateMutex);
    if (CloseFrameSettled())
        return;
    closeFrame = state;
    closeFrameError = error;
    rendezvous.Complete(Slot::CloseFrame, ERROR_SUCCESS);
}

template <class Stream>
DWORD Engine<Stream>::WriteError(const boost::system::error_code& error) const
{
    if (rendezvous.AbortError() != ERROR_SUCCESS)
        return rendezvous.AbortError();
    if (error == websocket::error::closed || error == net::error::operation_aborted)
        return ERROR_WINHTTP_CONNECTION_ERROR;
    return ToWinHttpError(error, TransportStage::Transfer);
}

template <class Stream>
void Engine<Stream>::OnClosed(const boost::system::error_code& error)
{
    assert(Driving());
    ws.next_layer().ShutWire();
    // A close operation that ended before its frame went out (the stream had failed or closed).
    if (error)
        SettleCloseFrame(CloseFrame::Failed, WriteError(error));
    else
        SettleCloseFrame(CloseFrame::Sent, ERROR_SUCCESS);
    if (!error) { // the close handshake is complete, so the peer's frame has arrived
        RecordPeerClose();
        SetCloseState(CloseState::Done);
    }
    // The peer's close frame may have ended a pending read instead of this operation.
    bool clean = !error || error == websocket::error::closed ||
                 (error == net::error::operation_aborted && rendezvous.AbortError() == ERROR_SUCCESS);
    rendezvous.Complete(Slot::Close,
                        clean ? ERROR_SUCCESS : ToWinHttpError(error, TransportStage::Transfer));
}

template DWORD Engine<PlainStream>::Shutdown(USHORT status, std::string reason);
template DWORD Engine<PlainStream>::Close(USHORT status, std::string reason);
template DWORD Engine<PlainStream>::AwaitCloseFrame(DWORD timeoutMs);
template void Engine<PlainStream>::AbortWith(DWORD error);
template void Engine<PlainStream>::OnControlFrame(websocket::frame_type kind);
template void Engine<PlainStream>::RefuseClose();
template void Engine<PlainStream>::WatchClosing();
template void Engine<PlainStream>::OnCloseWatch();
template void Engine<PlainStream>::RecordPeerClose();
template DWORD Engine<PlainStream>::StartClosing(USHORT status, std::string reason);
template bool Engine<PlainStream>::WriteStarting(size_t bytes);
template void Engine<PlainStream>::WriteDone(const boost::system::error_code& error, size_t bytes);
template void Engine<PlainStream>::SettleCloseFrame(CloseFrame state, DWORD error);
template DWORD Engine<PlainStream>::WriteError(const boost::system::error_code& error) const;
template void Engine<PlainStream>::OnClosed(const boost::system::error_code& error);
template DWORD Engine<TlsStream>::Shutdown(USHORT status, std::string reason);
template DWORD Engine<TlsStream>::Close(USHORT status, std::string reason);
template DWORD Engine<TlsStream>::AwaitCloseFrame(DWORD timeoutMs);
template void Engine<TlsStream>::AbortWith(DWORD error);
template void Engine<TlsStream>::OnControlFrame(websocket::frame_type kind);
template void Engine<TlsStream>::RefuseClose();
template void Engine<TlsStream>::WatchClosing();
template void Engine<TlsStream>::OnCloseWatch();
template void Engine<TlsStream>::RecordPeerClose();
template DWORD Engine<TlsStream>::StartClosing(USHORT status, std::string reason);
template bool Engine<TlsStream>::WriteStarting(size_t bytes);
template void Engine<TlsStream>::WriteDone(const boost::system::error_code& error, size_t bytes);
template void Engine<TlsStream>::SettleCloseFrame(CloseFrame state, DWORD error);
template DWORD Engine<TlsStream>::WriteError(const boost::system::error_code& error) const;
template void Engine<TlsStream>::OnClosed(const boost::system::error_code& error);

} // namespace WinPort::WinHttp::WebSocketEngine
