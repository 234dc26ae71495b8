#include "SecureRandom.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace WinPort::WinHttp {
namespace {

// Words are drawn a block at a time, so that a frame's mask costs no system call of its own.
constexpr size_t kBlockWords = 64;

} // namespace

void FillSecureRandom(void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t got = getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Only a kernel without the call fails here; masks that a peer could predict are no
            // option, so the process stops rather than send them.
            std::abort();
        }
        bytes += got;
        size -= static_cast<size_t>(got);
    }
}

std::uint32_t SecureRandomWord()
{
    thread_local std::array<std::uint32_t, kBlockWords> block;
    thread_local size_t next = kBlockWords;
    if (next == kBlockWords) {
        FillSecureRandom(block.data(), sizeof block);
        next = 0;
    }
    return block[next++];
}

} // namespace WinPort::WinHttp
