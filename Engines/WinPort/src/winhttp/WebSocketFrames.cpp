#include "WebSocketFrames.h"

#include "SecureRandom.h"

namespace WinPort::WinHttp {

bool IsUndefinedCloseStatus(std::uint16_t status)
{
    return status >= 5000;
}

std::array<unsigned char, 8> MaskedCloseFrame(USHORT status)
{
    std::array<unsigned char, 4> key;
    FillSecureRandom(key.data(), key.size());
    return {0x88,
            0x82,
            key[0],
            key[1],
            key[2],
            key[3],
            static_cast<unsigned char>((status >> 8) ^ key[0]),
            static_cast<unsigned char>((status & 0xFF) ^ key[1])};
}

WINHTTP_WEB_SOCKET_BUFFER_TYPE PieceType(bool text, bool messageDone)
{
    if (text)
        return messageDone ? WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE
                           : WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    return messageDone ? WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE
                       : WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
}

WINHTTP_WEB_SOCKET_BUFFER_TYPE AsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE whole)
{
    switch (whole) {
    case WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE:
        return WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    case WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE:
        return WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
    default:
        return whole;
    }
}

bool IsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE type)
{
    return type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
}

} // namespace WinPort::WinHttp
