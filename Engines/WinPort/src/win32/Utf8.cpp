#include "Utf8.h"

#include <cstdint>

namespace WinPort {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = replacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void AppendWide(std::wstring& out, char32_t c)
{
    if constexpr (sizeof(wchar_t) == 2) {
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (c >> 10));
            out += static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(c);
}

// The bytes a well-formed sequence may have after its lead byte: how many, and the range of the
// first of them (the later ones are 80..BF). Excludes overlongs, surrogates and what lies beyond
// U+10FFFF. No continuation at all for a byte that cannot lead.
struct LeadRule {
    size_t continuations;
    uint8_t low, high;
};

LeadRule RuleFor(uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {1, 0x80, 0xBF};
    if (lead == 0xE0)
        return {2, 0xA0, 0xBF};
    if (lead == 0xED)
        return {2, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {2, 0x80, 0xBF};
    if (lead == 0xF0)
        return {3, 0x90, 0xBF};
    if (lead == 0xF4)
        return {3, 0x80, 0x8F};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {3, 0x80, 0xBF};
    return {0, 0, 0};
}

// Decodes one sequence at bytes[i], advancing i. What is not well formed yields one U+FFFD for its
// maximal subpart (the longest start of a well-formed sequence there, or one byte), so that the
// following characters survive and every decoder of ours replaces alike.
char32_t DecodeOne(std::string_view bytes, size_t& i)
{
    const auto lead = static_cast<uint8_t>(bytes[i++]);
    if (lead < 0x80)
        return lead;
    const LeadRule rule = RuleFor(lead);
    if (rule.continuations == 0)
        return replacement;
    char32_t c = lead & (0x3F >> rule.continuations);
    for (size_t k = 0; k < rule.continuations; ++k, ++i) {
        const uint8_t low = k == 0 ? rule.low : 0x80, high = k == 0 ? rule.high : 0xBF;
        if (i >= bytes.size() || static_cast<uint8_t>(bytes[i]) < low ||
            static_cast<uint8_t>(bytes[i]) > high)
            return replacement;
        c = (c << 6) | (static_cast<uint8_t>(bytes[i]) & 0x3F);
    }
    return c;
}

} // namespace

std::string WideToUtf8(std::wstring_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char32_t>(text[i]);
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(static_cast<char32_t>(text[i + 1]))) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view bytes)
{
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();)
        AppendWide(out, DecodeOne(bytes, i));
    return out;
}

} // namespace WinPort
