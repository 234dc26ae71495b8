#pragma once
// What the engine decides about single frames: close statuses, our own close frame, piece types.
#include <winhttp.h>

#include <array>
#include <cstdint>

namespace WinPort::WinHttp {

// The engine refuses every status RFC 6455 reserves below 5000, but passes 5000 and above, which
// the RFC gives no meaning either: such a close frame is a protocol error.
bool IsUndefinedCloseStatus(std::uint16_t status);
// A client's close frame with `status` and no reason, masked as RFC 6455 requires of a client.
std::array<unsigned char, 8> MaskedCloseFrame(USHORT status);
// The WinHTTP buffer type of a piece of a text or binary message.
WINHTTP_WEB_SOCKET_BUFFER_TYPE PieceType(bool text, bool messageDone);
// The type of a piece that ends before `whole` does (a message's becomes a fragment's).
WINHTTP_WEB_SOCKET_BUFFER_TYPE AsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE whole);
bool IsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE type);

} // namespace WinPort::WinHttp
