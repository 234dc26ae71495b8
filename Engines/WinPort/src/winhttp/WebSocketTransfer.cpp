// Messages: receiving pieces and sending them.
#include "WebSocketEngine.h"

namespace WinPort::WinHttp::WebSocketEngine {

// Serves a piece from readBuffer, and reads on only when what is held cannot make a proper piece.
// receiveMutex covers the held fields for the whole call. With 100 bytes of a finished message
// held and a 40-byte buffer, three calls return 40 and 40 as fragments, then 20 as the message's
// end, without a new read.
template <class Stream>
DWORD Engine<Stream>::Receive(void* buffer, DWORD size, DWORD& bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE& type)
{
    std::unique_lock receiving(receiveMutex, std::try_to_lock);
    if (!receiving)
        return Refusal(); // another receive is under way
    bool readOn;
    {
        // One step with the check: a read claimed after Close marked the receiving side closed
        // would escape the release Close gives the pending one.
        std::lock_guard lock(stateMutex);
        if (receiveClosed)
            return ERROR_INVALID_OPERATION;
        // Our close handshake drops the rest of the peer's message, what we hold of it too.
        if (sendClosed)
            heldBytes = 0;
        size = std::min(size, kMaxPieceBytes);
        // A fragment piece must mean "more of this message follows": one that does not fill
        // the buffer is completed by reading on.
        readOn = heldBytes == 0 || (heldBytes < size && IsFragment(heldType));
        if (readOn && !rendezvous.Begin(Slot::Read))
            return Refusal();
    }
    // Held data is served without claiming the slot, so an abort has to be checked for here, or it
    // would go unnoticed until the next real read.
    if (!readOn && rendezvous.AbortError() != ERROR_SUCCESS)
        return Refusal();
    if (readOn) {
        DWORD error = ReadOn(size);
        if (error != ERROR_SUCCESS)
            return error;
    }
    // A read may have brought more than `size`, because it fills the whole read-ahead buffer; the
    // surplus stays held for the next call.
    bytesRead = static_cast<DWORD>(std::min<size_t>(size, heldBytes));
    std::memcpy(buffer, readBuffer.data() + heldOffset, bytesRead);
    heldOffset += bytesRead;
    heldBytes -= bytesRead;
    // Leftover bytes mean this piece does not end the message, even if the read reached its end.
    type = heldBytes == 0 ? heldType : AsFragment(heldType);
    if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
        // The close is reported once; later calls are refused by the check at the top.
        std::lock_guard lock(stateMutex);
        receiveClosed = true;
    }
    return ERROR_SUCCESS;
}

// Claims the write slot, then takes one of two ways: a plain connection builds its frame and tries
// the socket on the caller's thread, a TLS one leaves framing and encryption to the stream in the
// engine's handlers. Either way the caller blocks in Await until the slot is completed.
template <class Stream>
DWORD Engine<Stream>::Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size)
{
    DWORD sendTimeout;
    {
        std::lock_guard lock(stateMutex);
        if (sendClosed || peerClose)
            return ERROR_INVALID_OPERATION;
        sendTimeout = timeouts.send;
    }
    // Claimed before writeBuffer or sendContinues is touched, since both belong to the one send
    // under way.
    if (!rendezvous.Begin(Slot::Write))
        return Refusal();
    bool text = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    bool last = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    if constexpr (!kSecure)
        return SendFrame(text, last, data, size, sendTimeout);
    // A copy, because a caller whose wait is cut short must be free to reuse its buffer.
    const auto* bytes = static_cast<const unsigned char*>(data);
    writeBuffer.assign(bytes, bytes + size);
    rendezvous.Arm(Slot::Write, sendTimeout);
    Post([text, last](Engine& self) { self.StartWrite(text, last); });
    return Await(Slot::Write).error;
}

template <class Stream>
DWORD Engine<Stream>::SendFrame(bool text, bool last, const void* data, DWORD size, DWORD timeoutMs)
{
    // Built in a buffer of the engine's, so that a caller whose wait is cut short may reuse its own.
    DataOpcode opcode = sendContinues ? DataOpcode::Continuation : text ? DataOpcode::Text : DataOpcode::Binary;
    MaskedDataFrame(writeBuffer, opcode, last, data, size);
    // Remembered for the next send's opcode: a text fragment, another fragment and a closing
    // message piece go out as Text, Continuation and Continuation with the final bit. The piece
    // after that names its type again.
    sendContinues = !last;
    Wire::Result attempt = wire.TrySend(writeBuffer.data(), writeBuffer.size());
    switch (attempt.outcome) {
    case Wire::Outcome::Sent:
        // Completed right here, so the Await below needs no handler to run.
        rendezvous.Complete(Slot::Write, ERROR_SUCCESS);
        break;
    case Wire::Outcome::Failed:
        rendezvous.Complete(Slot::Write, ToWinHttpError(boost::system::error_code(attempt.error, boost::system::system_category()),
                                                        TransportStage::Transfer));
        break;
    case Wire::Outcome::Shut:
        rendezvous.Complete(Slot::Write, ClosedSendError());
        break;
    // The engine's handlers finish the job. Handed means the wire is still claimed for this frame,
    // perhaps partly sent: after 400 of 1000 bytes, WriteRest continues at byte 400. Busy means
    // the claim has yet to be won.
    case Wire::Outcome::Handed:
    case Wire::Outcome::Busy:
        rendezvous.Arm(Slot::Write, timeoutMs);
        Post([sent = attempt.sent, claimed = attempt.outcome == Wire::Outcome::Handed](Engine& self) {
            self.WriteRest(sent, claimed);
        });
        break;
    }
    return Await(Slot::Write).error;
}

// Explains why a send met a closed connection: an abort comes first, then the peer's close, which
// gives the same error as Send's own check, and otherwise the connection was lost.
template <class Stream>
DWORD Engine<Stream>::ClosedSendError() const
{
    DWORD aborted = rendezvous.AbortError();
    if (aborted != ERROR_SUCCESS)
        return aborted;
    std::lock_guard lock(stateMutex);
    return peerClose ? static_cast<DWORD>(ERROR_INVALID_OPERATION) : static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR);
}

// Moves the held bytes to the front and blocks until the handlers have added to them. The caller
// has already claimed the read slot.
template <class Stream>
DWORD Engine<Stream>::ReadOn(DWORD size)
{
    // No read is pending (the slot was free), so no handler is using the buffer.
    if (heldBytes > 0)
        std::memmove(readBuffer.data(), readBuffer.data() + heldOffset, heldBytes);
    heldOffset = 0;
    // Grown only here, while no read is pending, because ReadMore gives the stream a raw pointer
    // into this buffer.
    if (readBuffer.size() < std::max(size, kReadAheadBytes))
        readBuffer.resize(std::max(size, kReadAheadBytes));
    Post([size, held = heldBytes](Engine& self) { self.StartRead(size, held); });
    // The count travels with the posted read and comes back inside result.bytes: 20 held and 30
    // read return as 50. If the read fails, nothing is held any more.
    heldBytes = 0;
    Rendezvous::Result result = Await(Slot::Read);
    if (result.error != ERROR_SUCCESS)
        return result.error;
    heldBytes = result.bytes;
    heldType = lastPieceType;
    return ERROR_SUCCESS;
}

template <class Stream>
void Engine<Stream>::StartRead(DWORD size, size_t held)
{
    assert(Driving());
    if (Stopped(Slot::Read))
        return;
    readWanted = size;
    readFilled = held;
    // The exchange clears the error so that it is not reported twice. If bytes are still held,
    // OnRead hands those out first and defers the error again.
    if (deferredReadError) // met after the data that the previous piece handed out
        return OnRead(std::exchange(deferredReadError, {}), 0);
    readPending = true;
    if (!watching)
        WatchClosing();
    ReadMore();
}

template <class Stream>
void Engine<Stream>::ReadMore()
{
    assert(Driving());
    // Asks for all the room left, not just the wanted bytes, to save later reads. The captured
    // pointer keeps the engine, and with it the buffer, alive until the handler has run.
    ws.async_read_some(net::buffer(readBuffer.data() + readFilled, readBuffer.size() - readFilled),
                       [self = this->shared_from_this()](const boost::system::error_code& error,
                                                         size_t bytes) { self->OnRead(error, bytes); });
}

// Ends a read step in one of four ways: read again, complete with data, complete with the peer's
// close, or fail. Completing the slot wakes the caller in ReadOn, so lastPieceType must be set
// before that.
template <class Stream>
void Engine<Stream>::OnRead(const boost::system::error_code& error, size_t bytes)
{
    assert(Driving());
    readFilled += bytes;
    if (!error) {
        bool done = ws.is_message_done();
        // With 50 bytes wanted, 30 of an unfinished message lead to another read, while 30 that
        // end the message complete the piece.
        if (!done && readFilled < readWanted)
            return ReadMore();
        EndWatch();
        lastPieceType = PieceType(ws.got_text(), done);
        return rendezvous.Complete(Slot::Read, ERROR_SUCCESS, readFilled);
    }
    EndWatch();
    ws.next_layer().ShutWire(); // the stream is closed or failed: no send of ours may follow
    // Data that arrived before the failure goes out first, as a fragment because its message did
    // not finish. The next StartRead picks the error up.
    if (readFilled > 0) {
        deferredReadError = error;
        lastPieceType = PieceType(ws.got_text(), false);
        return rendezvous.Complete(Slot::Read, ERROR_SUCCESS, readFilled);
    }
    if (!ReadEndsWithClose(error))
        return rendezvous.Complete(Slot::Read, ReadError(error));
    RecordPeerClose();
    lastPieceType = WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE;
    rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 0);
}

// Decides whether a failed read reaches the caller as a CLOSE piece or as an error, depending on
// how far the close handshake got.
template <class Stream>
bool Engine<Stream>::ReadEndsWithClose(const boost::system::error_code& error) const
{
    assert(Driving());
    bool aborted = rendezvous.AbortError() != ERROR_SUCCESS;
    switch (closeState) {
    case CloseState::Refused:
        return aborted && error == websocket::error::closed;
    case CloseState::Abandoned:
        return true;
    case CloseState::Done:
        // Once the handshake is done, a cancelled read also counts as the close, unless Abort
        // cancelled it.
        return error == websocket::error::closed || (error == net::error::operation_aborted && !aborted);
    case CloseState::None:
    case CloseState::OursSent:
    case CloseState::PeerSent:
        return error == websocket::error::closed;
    }
    return false;
}

template <class Stream>
DWORD Engine<Stream>::ReadError(const boost::system::error_code& error) const
{
    assert(Driving());
    // A close that was refused is the server's fault, not a transport error; after an abort the
    // ordinary translation applies instead.
    if (closeState == CloseState::Refused && rendezvous.AbortError() == ERROR_SUCCESS)
        return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    return ToWinHttpError(error, TransportStage::Transfer);
}

template <class Stream>
void Engine<Stream>::StartWrite(bool text, bool last)
{
    assert(Driving());
    if (Stopped(Slot::Write))
        return;
    // Beast tracks continuations itself: the text setting counts at the start of a message, and
    // later fragments go out as continuations. That is why sendContinues plays no part here.
    ws.text(text);
    writing = true;
    ws.async_write_some(last, net::buffer(writeBuffer),
                        [self = this->shared_from_this()](const boost::system::error_code& error,
                                                          size_t) { self->OnWritten(error); });
}

// Writes what is left of a frame built by SendFrame, from byte `sent` on, once the wire is claimed
// for it.
template <class Stream>
void Engine<Stream>::WriteRest(size_t sent, bool claimed)
{
    assert(Driving());
    if (!claimed) {
        switch (wire.Claim()) {
        case Wire::Outcome::Busy:
            // Being called back does not grant the wire, so the retry claims it again and may have
            // to wait once more.
            return ws.next_layer().AwaitWire(
                [self = this->shared_from_this(), sent] { self->WriteRest(sent, false); });
        case Wire::Outcome::Shut:
            return rendezvous.Complete(Slot::Write, ClosedSendError());
        default:
            break;
        }
    }
    // Goes below the WebSocket stream, which would frame the bytes a second time. async_write
    // continues until the whole rest is out or an error occurs.
    net::async_write(beast::get_lowest_layer(ws), net::buffer(writeBuffer) + sent,
                     [self = this->shared_from_this()](const boost::system::error_code& error, size_t) {
                         // Released before waiters are told, so that their claim can succeed, and
                         // both before OnWritten wakes the sender, whose next frame may follow at
                         // once.
                         self->wire.Release();
                         self->ws.next_layer().WireFree();
                         self->OnWritten(error);
                     });
}

template <class Stream>
void Engine<Stream>::OnWritten(const boost::system::error_code& error)
{
    assert(Driving());
    writing = false;
    DWORD code = ToWinHttpError(error, TransportStage::Transfer);
    // The stream refuses writes once it is closed or failed, and the socket once it is closed.
    bool closed = error == websocket::error::closed || error == net::error::operation_aborted ||
                  error == net::error::bad_descriptor;
    // Without an abort, a write refused by a closed stream is reported like a send refused up
    // front; after one, the translated code stands.
    if (closed && rendezvous.AbortError() == ERROR_SUCCESS)
        code = ClosedSendError();
    rendezvous.Complete(Slot::Write, code);
}

// The bodies live in this unit only, so other units link against these instantiations. A method
// added here needs a line for each stream that uses it.
template DWORD Engine<PlainStream>::Receive(void* buffer, DWORD size, DWORD& bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE& type);
template DWORD Engine<PlainStream>::Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size);
template DWORD Engine<PlainStream>::ReadOn(DWORD size);
template void Engine<PlainStream>::StartRead(DWORD size, size_t held);
template void Engine<PlainStream>::ReadMore();
template void Engine<PlainStream>::OnRead(const boost::system::error_code& error, size_t bytes);
template bool Engine<PlainStream>::ReadEndsWithClose(const boost::system::error_code& error) const;
template DWORD Engine<PlainStream>::ReadError(const boost::system::error_code& error) const;
template void Engine<PlainStream>::StartWrite(bool text, bool last);
template DWORD Engine<PlainStream>::SendFrame(bool text, bool last, const void* data, DWORD size, DWORD timeoutMs);
template DWORD Engine<PlainStream>::ClosedSendError() const;
template void Engine<PlainStream>::WriteRest(size_t sent, bool claimed);
template void Engine<PlainStream>::OnWritten(const boost::system::error_code& error);
// TLS has no SendFrame or WriteRest: Send drops that branch at compile time and goes through
// StartWrite.
template DWORD Engine<TlsStream>::Receive(void* buffer, DWORD size, DWORD& bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE& type);
template DWORD Engine<TlsStream>::Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size);
template DWORD Engine<TlsStream>::ReadOn(DWORD size);
template void Engine<TlsStream>::StartRead(DWORD size, size_t held);
template void Engine<TlsStream>::ReadMore();
template void Engine<TlsStream>::OnRead(const boost::system::error_code& error, size_t bytes);
template bool Engine<TlsStream>::ReadEndsWithClose(const boost::system::error_code& error) const;
template DWORD Engine<TlsStream>::ReadError(const boost::system::error_code& error) const;
template void Engine<TlsStream>::StartWrite(bool text, bool last);
template DWORD Engine<TlsStream>::ClosedSendError() const;
template void Engine<TlsStream>::OnWritten(const boost::system::error_code& error);

} // namespace WinPort::WinHttp::WebSocketEngine
