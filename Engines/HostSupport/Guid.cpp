// NyxUtils::Guid: version-4 GUIDs and their text form.
#include "NyxGuid.h"
#include "NyxText.h"

#include "HostPlatform.h"

#include <random>

namespace NyxUtils {

namespace {

// Positions of the hyphens in the 36-character form.
bool IsHyphenAt(size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

int HexValue(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

Guid Guid::Generate()
{
    Bytes bytes;
    if (!NyxHostPlatform::FillRandom(bytes.data(), bytes.size())) {
        // The kernel's generator does not fail once seeded; the runtime's device is the fallback.
        std::random_device device;
        for (auto& b : bytes)
            b = static_cast<uint8_t>(device());
    }
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC variant
    return Guid(bytes);
}

NyxStringT<wchar_t> Guid::ToString() const
{
    std::wstring text = DataEncoding::HexEncode(bytes.data(), bytes.size()).Std();
    for (size_t hyphen : {20, 16, 12, 8}) // from the back, so earlier positions stay put
        text.insert(hyphen, 1, L'-');
    return NyxStringT<wchar_t>(std::move(text));
}

bool Guid::FromString(NyxStringViewT<wchar_t> text, Guid& out)
{
    std::wstring_view t = text.View();
    if (t.size() == 38 && t.front() == L'{' && t.back() == L'}')
        t = t.substr(1, 36);
    if (t.size() != 36)
        return false;
    Bytes bytes;
    size_t b = 0;
    for (size_t i = 0; i < 36; ++i) {
        if (IsHyphenAt(i)) {
            if (t[i] != L'-')
                return false;
            continue;
        }
        int hi = HexValue(t[i]), lo = HexValue(t[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[b++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    out = Guid(bytes);
    return true;
}

} // namespace NyxUtils
