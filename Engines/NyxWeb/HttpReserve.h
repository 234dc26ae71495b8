#pragma once
// Reserving room ahead is only a way to avoid regrowth: when the memory cannot be had up front, the
// container still grows as the bytes arrive, so a refused reservation is no failure.
#include <new>

namespace NyxWeb::Http {

template <typename Reserve> void TryReserve(Reserve&& reserve)
{
    try {
        reserve();
    } catch (const std::bad_alloc&) {
    }
}

} // namespace NyxWeb::Http
