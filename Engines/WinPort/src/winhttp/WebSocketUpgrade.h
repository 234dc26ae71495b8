#pragma once
// The upgrade of the connection to a WebSocket: the request and the response head.
// Included by the two units that instantiate it, one for each stream.
#include "WebSocketEngine.h"

namespace WinPort::WinHttp::WebSocketEngine {

template <class Stream>
DWORD Engine<Stream>::AwaitResponse(ResponseHead& head, bool& upgraded)
{
    DWORD error = Await(Slot::Handshake).error;
    if (error != ERROR_SUCCESS)
        return error;
    std::lock_guard lock(stateMutex);
    head = responseHead;
    upgraded = this->upgraded;
    return ERROR_SUCCESS;
}

template <class Stream>
void Engine<Stream>::StartUpgrade()
{
    assert(Driving());
    ws.set_option(
        websocket::stream_base::decorator(HandshakeDecorator{request.headers, request.userAgent}));
    // WinHTTP hands out pieces of any length, so no message is too big, except that a frame
    // length with its top bit set is invalid (RFC 6455, 5.2) and the engine takes it otherwise.
    ws.read_message_max(std::numeric_limits<std::int64_t>::max());
    ws.auto_fragment(false);
    ws.write_buffer_bytes(kWriteBufferBytes);
    // The stream and its callback belong to this engine and run in its handlers only.
    ws.control_callback([this](websocket::frame_type kind, beast::string_view) { OnControlFrame(kind); });
    rendezvous.Arm(Slot::Handshake, request.timeouts.receiveResponse);
    rendezvous.Complete(Slot::Connect, ERROR_SUCCESS);
    ws.async_handshake(response, request.hostHeader, request.target,
                       [self = this->shared_from_this()](const boost::system::error_code& error) {
                           self->OnHandshake(error);
                       });
}

template <class Stream>
void Engine<Stream>::OnHandshake(const boost::system::error_code& error)
{
    assert(Driving());
    // A server that answered without switching (or switched improperly) still gave a response
    // the caller may query; only a missing or broken response fails the receive.
    bool answered = !error || error == websocket::condition::handshake_failed;
    {
        std::lock_guard lock(stateMutex);
        responseHead = ToResponseHead(response);
        upgraded = !error;
    }
    if constexpr (!kSecure) {
        if (!error)
            wire.Attach(beast::get_lowest_layer(ws).socket().native_handle());
    }
    rendezvous.Complete(Slot::Handshake,
                        answered ? ERROR_SUCCESS : ToWinHttpError(error, TransportStage::Handshake));
}

} // namespace WinPort::WinHttp::WebSocketEngine
