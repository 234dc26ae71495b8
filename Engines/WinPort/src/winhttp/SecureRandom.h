#pragma once
// Bytes from the operating system's secure random source, for what a peer must not predict: the
// WebSocket frame masks and handshake keys.
#include <cstddef>
#include <cstdint>

namespace WinPort::WinHttp {

void FillSecureRandom(void* buffer, size_t size);
std::uint32_t SecureRandomWord();

} // namespace WinPort::WinHttp
