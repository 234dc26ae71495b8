/*
 * Builds masked client frames as raw bytes and translates between message progress and WinHTTP's
 * piece types. Nothing here keeps state: the caller owns the buffer, and the masks come from the
 * secure random source. Plain sends go through MaskedDataFrame, while receiving uses PieceType
 * when a read ends and AsFragment when a caller takes only part of what was read.
 */
#include "WebSocketFrames.h"

#include "SecureRandom.h"

#include <cstring>

namespace WinPort::WinHttp {

bool IsUndefinedCloseStatus(std::uint16_t status)
{
    return status >= 5000;
}

std::array<unsigned char, 8> MaskedCloseFrame(USHORT status)
{
    std::array<unsigned char, 4> key;
    FillSecureRandom(key.data(), key.size());
    // A final close frame, then the mask bit with a length of 2. The status goes out high byte
    // first: 1000 is 0x03E8, so 0x03 is masked with key[0] and 0xE8 with key[1].
    return {0x88,
            0x82,
            key[0],
            key[1],
            key[2],
            key[3],
            static_cast<unsigned char>((status >> 8) ^ key[0]),
            static_cast<unsigned char>((status & 0xFF) ^ key[1])};
}

void MaskedDataFrame(std::vector<unsigned char>& frame, DataOpcode opcode, bool final, const void* payload,
                     size_t size)
{
    // `payload` must not point into `frame`, which is overwritten before the payload is read.
    frame.clear();
    frame.push_back(static_cast<unsigned char>((final ? 0x80 : 0) | static_cast<unsigned char>(opcode)));
    // The shortest length form that fits: 125 takes one byte, while 300 becomes 0xFE, 0x01, 0x2C.
    if (size < 126) {
        frame.push_back(static_cast<unsigned char>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(0x80 | 126);
        frame.push_back(static_cast<unsigned char>(size >> 8));
        frame.push_back(static_cast<unsigned char>(size));
    } else {
        frame.push_back(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> shift));
    }
    std::uint32_t key = 0;
    while (key == 0) // a key of zero would leave the payload as it is
        key = SecureRandomWord();
    unsigned char keyBytes[4];
    std::memcpy(keyBytes, &key, sizeof keyBytes);
    frame.insert(frame.end(), keyBytes, keyBytes + sizeof keyBytes);
    const size_t start = frame.size();
    frame.resize(start + size);
    unsigned char* out = frame.data() + start;
    const auto* in = static_cast<const unsigned char*>(payload);
    // Eight bytes at a time: the key repeated twice, in the byte order it has in memory.
    std::uint64_t wide = (static_cast<std::uint64_t>(key) << 32) | key;
    size_t i = 0;
    // memcpy because neither side need be aligned. Eight is a multiple of the key's length, so the
    // tail starts at key byte 0 again: of 11 bytes, the last three use key bytes 0 to 2.
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, sizeof word);
        word ^= wide;
        std::memcpy(out + i, &word, sizeof word);
    }
    for (; i < size; ++i)
        out[i] = in[i] ^ keyBytes[i % 4];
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
    // Close types and types that are fragments already stay as they are.
    default:
        return whole;
    }
}

bool IsFragment(WINHTTP_WEB_SOCKET_BUFFER_TYPE type)
{
    return type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE || type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
}

} // namespace WinPort::WinHttp
