// NyxUtils::String and NyxUtils::DataEncoding: splitting, joining, numbers and UTF-8.
#include "NyxText.h"

#include <string_view>

namespace NyxUtils {

namespace {

// Shared body of the four Split overloads. "a,,b" split at "," gives "a", "" and "b", or just "a"
// and "b" with dropEmpty. Empty text gives one empty piece, or none with dropEmpty.
template <typename T>
std::vector<NyxStringT<T>> SplitText(std::basic_string_view<T> text, std::basic_string_view<T> separator,
                                     bool trim, bool dropEmpty)
{
    std::vector<NyxStringT<T>> pieces;
    auto add = [&](std::basic_string_view<T> text) {
        NyxStringT<T> piece(text);
        if (trim)
            piece.Trim();
        // Emptiness is tested after trimming, so a piece of blanks is dropped only when trim and
        // dropEmpty are both set.
        if (!dropEmpty || !piece.IsEmpty())
            pieces.push_back(std::move(piece));
    };
    // An empty separator would match at start without moving it, and the loop below would never
    // end; the text is taken as a single piece instead.
    if (separator.empty()) {
        add(text);
        return pieces;
    }
    size_t start = 0;
    // The search resumes behind the separator, so matches never overlap: "aaa" split at "aa" gives
    // "" and "a".
    for (size_t hit; (hit = text.find(separator, start)) != text.npos; start = hit + separator.size())
        add(text.substr(start, hit - start));
    // start is at most text.size() here, so substr cannot throw; text that ends in a separator
    // yields a last empty piece.
    add(text.substr(start));
    return pieces;
}

} // namespace

namespace String {

std::vector<NyxStringT<wchar_t>> Split(NyxStringViewT<wchar_t> text, NyxStringViewT<wchar_t> separator,
                                       bool trim, bool dropEmpty)
{
    return SplitText(text.View(), separator.View(), trim, dropEmpty);
}

std::vector<NyxStringT<wchar_t>> Split(NyxStringViewT<wchar_t> text, wchar_t separator, bool trim,
                                       bool dropEmpty)
{
    // The view points at the by-value parameter, which outlives the call; its explicit length lets
    // even L'\0' work as a separator.
    return SplitText(text.View(), std::wstring_view(&separator, 1), trim, dropEmpty);
}

std::vector<NyxStringT<char>> Split(NyxStringViewT<char> text, NyxStringViewT<char> separator, bool trim,
                                    bool dropEmpty)
{
    return SplitText(text.View(), separator.View(), trim, dropEmpty);
}

std::vector<NyxStringT<char>> Split(NyxStringViewT<char> text, char separator, bool trim, bool dropEmpty)
{
    return SplitText(text.View(), std::string_view(&separator, 1), trim, dropEmpty);
}

std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>> SplitAtFirst(NyxStringViewT<wchar_t> text,
                                                                 NyxStringViewT<wchar_t> separator, bool trim)
{
    std::wstring_view all = text.View();
    // An empty separator counts as not found, because find would report position 0 and move the
    // whole text into the second part. "k=a=b" at "=" gives "k" and "a=b".
    size_t hit = separator.IsEmpty() ? all.npos : all.find(separator.View());
    NyxStringT<wchar_t> first(all.substr(0, hit));
    // Without a hit the second part must be empty by its own case: npos plus a separator length of
    // 1 wraps to 0 and would return the whole text again.
    NyxStringT<wchar_t> second(hit == all.npos ? std::wstring_view()
                                               : all.substr(hit + separator.View().size()));
    if (trim) {
        first.Trim();
        second.Trim();
    }
    return {std::move(first), std::move(second)};
}

std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>> SplitAtFirst(NyxStringViewT<wchar_t> text,
                                                                 wchar_t separator, bool trim)
{
    return SplitAtFirst(text, NyxStringViewT<wchar_t>(&separator, 1), trim);
}

// The separator is added even when target is empty; Join is the one that leaves out a leading
// separator.
NyxStringT<wchar_t>& Append(NyxStringT<wchar_t>& target, NyxStringViewT<wchar_t> separator,
                            NyxStringViewT<wchar_t> text)
{
    target.Append(separator);
    target.Append(text);
    return target;
}

NyxStringT<wchar_t> Join(NyxStringViewT<wchar_t> separator, const std::vector<NyxStringT<wchar_t>>& items)
{
    NyxStringT<wchar_t> out;
    for (size_t i = 0; i < items.size(); ++i) {
        // The index decides, not whether out is still empty, so empty items keep their separators:
        // "", "a" joined with "," gives ",a".
        if (i)
            out.Append(separator);
        out += items[i];
    }
    return out;
}

NyxStringT<wchar_t> ToStringW(long long value)
{
    std::string digits = std::to_string(value);
    // The narrowing to int cannot lose anything, since a 64-bit value has at most 20 characters,
    // sign included.
    return NyxStringT<wchar_t>(digits.c_str(), static_cast<int>(digits.size()));
}

NyxStringT<wchar_t> ToStringW(unsigned long long value)
{
    std::string digits = std::to_string(value);
    return NyxStringT<wchar_t>(digits.c_str(), static_cast<int>(digits.size()));
}

NyxStringT<wchar_t> ToStringW(const NyxStringT<char>& utf8)
{
    return NyxStringT<wchar_t>(utf8);
}

// A null pointer is read as empty text whatever size says. Otherwise size counts bytes, and no
// terminator is needed.
NyxStringT<wchar_t> ToStringW(const char* utf8, size_t size)
{
    return NyxPlatform::Utf8ToWide(std::string_view(utf8 ? utf8 : "", utf8 ? size : 0));
}

std::string ToStdUtf8(NyxStringViewT<wchar_t> text)
{
    return NyxPlatform::WideToUtf8(text.View());
}

} // namespace String

namespace DataEncoding {

NyxStringT<char> Utf8Encode(NyxStringViewT<wchar_t> text)
{
    return NyxPlatform::WideToUtf8(text.View());
}

// Writes two lowercase digits per byte, high half first, so 0x0A becomes "0a". With size 0 data is
// never read and may be null.
NyxStringT<wchar_t> HexEncode(const void* data, size_t size)
{
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring out;
    out.reserve(size * 2);
    // Read as unsigned, because a negative char shifted right would index before the start of
    // digits.
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return NyxStringT<wchar_t>(std::move(out));
}

} // namespace DataEncoding

} // namespace NyxUtils
