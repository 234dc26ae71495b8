// WinHttpWebSocketSend, WinHttpWebSocketReceive, WinHttpWebSocketShutdown, WinHttpWebSocketClose
// and WinHttpWebSocketQueryCloseStatus. They return their error code instead of setting the last
// error.
#include "HttpObjects.h"

#include <cstring>

using namespace WinPort::WinHttp;

namespace {

// Codes a close frame may carry (RFC 6455, 7.4): 1005, 1006 and 1015 only ever describe a close.
bool IsSendableCloseStatus(USHORT status)
{
    // The range runs from 1000 to 4999: 1000 and 4999 pass, 999 and 5000 do not, and the reserved
    // 1004 is refused as well.
    return status >= 1000 && status < 5000 && status != 1004 && status != 1005 && status != 1006 &&
           status != 1015;
}

// Shutdown and Close take the same arguments and checks.
DWORD StartClose(HINTERNET handle, USHORT status, PVOID reason, DWORD reasonLength,
                 DWORD (WebSocketTransport::*closing)(USHORT, std::string))
{
    DWORD error = ERROR_SUCCESS;
    auto webSocket = LookupObjectAs<WebSocket>(handle, error);
    if (!webSocket)
        return error;
    // A control frame's payload is at most 125 bytes, two of them the status, hence the length
    // limit. A null reason passes only with length zero and becomes an empty string below.
    if (!IsSendableCloseStatus(status) || reasonLength > WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH ||
        (!reason && reasonLength != 0))
        return ERROR_INVALID_PARAMETER;
    std::string reasonText(static_cast<const char*>(reason), reasonLength);
    return (*webSocket->transport.*closing)(status, std::move(reasonText));
}

} // namespace

extern "C" DWORD WINAPI WinHttpWebSocketSend(HINTERNET handle, WINHTTP_WEB_SOCKET_BUFFER_TYPE bufferType,
                                             PVOID buffer, DWORD bufferLength)
{
    DWORD error = ERROR_SUCCESS;
    auto webSocket = LookupObjectAs<WebSocket>(handle, error);
    if (!webSocket)
        return error;
    // The four data types have consecutive values, so two comparisons cover them and shut out the
    // close type, which has no place in a send.
    if (bufferType < WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE ||
        bufferType > WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE || (!buffer && bufferLength != 0))
        return ERROR_INVALID_PARAMETER;
    return webSocket->transport->Send(bufferType, buffer, bufferLength);
}

extern "C" DWORD WINAPI WinHttpWebSocketReceive(HINTERNET handle, PVOID buffer, DWORD bufferLength,
                                                DWORD* bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE* bufferType)
{
    DWORD error = ERROR_SUCCESS;
    auto webSocket = LookupObjectAs<WebSocket>(handle, error);
    if (!webSocket)
        return error;
    if (!buffer || bufferLength == 0 || !bytesRead || !bufferType)
        return ERROR_INVALID_PARAMETER;
    return webSocket->transport->Receive(buffer, bufferLength, *bytesRead, *bufferType);
}

extern "C" DWORD WINAPI WinHttpWebSocketShutdown(HINTERNET handle, USHORT status, PVOID reason,
                                                 DWORD reasonLength)
{
    return StartClose(handle, status, reason, reasonLength, &WebSocketTransport::Shutdown);
}

// Unlike Shutdown, this also ends a pending receive and waits for what is outstanding of the close
// handshake; it is refused while a send is pending.
extern "C" DWORD WINAPI WinHttpWebSocketClose(HINTERNET handle, USHORT status, PVOID reason,
                                              DWORD reasonLength)
{
    return StartClose(handle, status, reason, reasonLength, &WebSocketTransport::Close);
}

extern "C" DWORD WINAPI WinHttpWebSocketQueryCloseStatus(HINTERNET handle, USHORT* status, PVOID reason,
                                                         DWORD reasonLength, DWORD* reasonLengthConsumed)
{
    DWORD error = ERROR_SUCCESS;
    auto webSocket = LookupObjectAs<WebSocket>(handle, error);
    if (!webSocket)
        return error;
    if (!status || !reasonLengthConsumed || (!reason && reasonLength != 0))
        return ERROR_INVALID_PARAMETER;
    std::optional<CloseStatus> received = webSocket->transport->PeerCloseStatus();
    // Nothing is recorded until the peer's close frame has been taken in, and until then the
    // outputs stay untouched.
    if (!received)
        return ERROR_INVALID_OPERATION;
    *status = received->status;
    *reasonLengthConsumed = static_cast<DWORD>(received->reason.size());
    // With a 12-byte reason and a 5-byte buffer, the caller gets the status and the length 12 but
    // no text, and can repeat the call with more room since the query consumes nothing.
    if (reasonLength < received->reason.size())
        return ERROR_INSUFFICIENT_BUFFER;
    // An empty reason may come with a null buffer, which memcpy must not be given even for zero
    // bytes. No terminator is added.
    if (!received->reason.empty())
        std::memcpy(reason, received->reason.data(), received->reason.size());
    return ERROR_SUCCESS;
}
