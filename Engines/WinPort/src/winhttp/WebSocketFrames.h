#pragma once
// What the engine decides about single frames: close statuses, our own close and data frames,
// piece types.
#include <winhttp.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace WinPort::WinHttp {

// The engine refuses every status RFC 6455 reserves below 5000, but passes 5000 and above, which
// the RFC gives no meaning either: such a close frame is a protocol error.
bool IsUndefinedCloseStatus(std::uint16_t status);
// A client's close frame with `status` and no reason, masked as RFC 6455 requires of a client.
std::array<unsigned char, 8> MaskedCloseFrame(USHORT status);
// The opcodes of the data frames a client sends.
enum class DataOpcode : unsigned char { Continuation = 0x0, Text = 0x1, Binary = 0x2 };
// One data frame of ours into `frame` (replacing what it held): its header, and `payload` masked
// with a fresh key from the secure source, as RFC 6455 requires of a client. `final`: the frame
// ends its message.
void MaskedDataFrame(std::vector<unsigned char>& frame, DataOpcode opcode, bool final, const void* payload,
                     size_t size);
// The WinHTTP buffer type of a piece of a text or binary message.
WINHTTP_WEB_SOCKET_BUFFER_TYPE PieceType(bool text, bool messageDone);
// The type of a piece that ends before `whole` does (a message's becomes a fragment's).
WINHTTP_WEB_SOCKET_BUFFER_TYPE AsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE whole);
bool IsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE type);

} // namespace WinPort::WinHttp
