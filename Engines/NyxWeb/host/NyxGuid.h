#pragma once
// NyxUtils::Guid: a random (version 4, RFC 9562) identifier.
//
// Choices made here:
// - Generate draws its bits from the operating system's random generator.
// - ToString gives lower-case 8-4-4-4-12 hexadecimal without braces, e.g.
//   "0f8fad5b-d9cb-469f-a165-70867728950e", so the text is also a valid multipart boundary and
//   resource key. FromString reads that form (braces and upper-case digits accepted).
#include "NyxString.h"

#include <array>
#include <cstdint>

namespace NyxUtils {

class Guid {
  public:
    using Bytes = std::array<uint8_t, 16>;

    constexpr Guid() = default;
    constexpr explicit Guid(const Bytes& value) : bytes(value) {}

    static Guid Generate();
    // False, leaving `out` unchanged, when the text is not a GUID.
    static bool FromString(NyxStringViewT<wchar_t> text, Guid& out);

    NyxStringT<wchar_t> ToString() const;
    const Bytes& GetBytes() const { return bytes; }
    bool IsNull() const { return bytes == Bytes{}; }

    friend bool operator==(const Guid&, const Guid&) = default;

  private:
    Bytes bytes{};
};

} // namespace NyxUtils
