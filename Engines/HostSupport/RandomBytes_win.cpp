// Random bytes from the system's preferred generator.
#include "HostPlatform.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace NyxHostPlatform {

bool FillRandom(void* buffer, size_t size)
{
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // The call takes a 32-bit count, so large buffers are filled in pieces of at most 1 GiB: 3
        // GiB takes three calls.
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        if (BCryptGenRandom(nullptr, out, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
            return false;
        out += piece;
        size -= piece;
    }
    return true;
}

} // namespace NyxHostPlatform
