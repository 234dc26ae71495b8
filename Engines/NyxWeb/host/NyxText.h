#pragma once
// Text helpers of the host: NyxUtils::String, NyxUtils::DataEncoding, NyxUtils::MimeUtils and the
// MimeTypes constants.
//
// Choices made here:
// - Split(text, separator, trim, dropEmpty): `trim` removes white space at both ends of each piece,
//   `dropEmpty` leaves out pieces that are empty (after trimming, when both are set). An empty
//   separator gives the whole text as one piece.
// - SplitAtFirst(text, separator, trim): the text before and after the first separator; with no
//   separator the whole text comes first and the second part is empty.
// - Append(target, separator, text) is exactly target + separator + text, in place.
// - HexEncode writes lower-case digits.
// - Media types: parameter names compare without regard to case; a quoted value is unquoted and its
//   backslash escapes removed; AppendUtf8Charset gives "<type>; charset=utf-8", replacing any charset
//   parameter already present; an unknown file extension maps to application/octet-stream.
#include "NyxString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace NyxUtils {

namespace String {

std::vector<NyxStringT<wchar_t>> Split(NyxStringViewT<wchar_t> text, NyxStringViewT<wchar_t> separator,
                                       bool trim, bool dropEmpty);
std::vector<NyxStringT<wchar_t>> Split(NyxStringViewT<wchar_t> text, wchar_t separator, bool trim,
                                       bool dropEmpty);
std::vector<NyxStringT<char>> Split(NyxStringViewT<char> text, NyxStringViewT<char> separator, bool trim,
                                    bool dropEmpty);
std::vector<NyxStringT<char>> Split(NyxStringViewT<char> text, char separator, bool trim, bool dropEmpty);

std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>>
SplitAtFirst(NyxStringViewT<wchar_t> text, NyxStringViewT<wchar_t> separator, bool trim);
std::pair<NyxStringT<wchar_t>, NyxStringT<wchar_t>> SplitAtFirst(NyxStringViewT<wchar_t> text,
                                                                 wchar_t separator, bool trim);

NyxStringT<wchar_t>& Append(NyxStringT<wchar_t>& target, NyxStringViewT<wchar_t> separator,
                            NyxStringViewT<wchar_t> text);
NyxStringT<wchar_t> Join(NyxStringViewT<wchar_t> separator, const std::vector<NyxStringT<wchar_t>>& items);

// Decimal digits, '-' only for negatives, no grouping.
NyxStringT<wchar_t> ToStringW(long long value);
NyxStringT<wchar_t> ToStringW(unsigned long long value);
inline NyxStringT<wchar_t> ToStringW(int value)
{
    return ToStringW(static_cast<long long>(value));
}
inline NyxStringT<wchar_t> ToStringW(long value)
{
    return ToStringW(static_cast<long long>(value));
}
inline NyxStringT<wchar_t> ToStringW(unsigned value)
{
    return ToStringW(static_cast<unsigned long long>(value));
}
inline NyxStringT<wchar_t> ToStringW(unsigned long value)
{
    return ToStringW(static_cast<unsigned long long>(value));
}
// UTF-8 bytes to wide text (invalid bytes become U+FFFD).
NyxStringT<wchar_t> ToStringW(const NyxStringT<char>& utf8);
NyxStringT<wchar_t> ToStringW(const char* utf8, size_t size);
// Wide text to UTF-8 bytes.
std::string ToStdUtf8(NyxStringViewT<wchar_t> text);

} // namespace String

namespace DataEncoding {

NyxStringT<char> Utf8Encode(NyxStringViewT<wchar_t> text);
// Two lower-case hexadecimal digits per byte.
NyxStringT<wchar_t> HexEncode(const void* data, size_t size);

} // namespace DataEncoding

namespace MimeUtils {

// The bare media type, white space trimmed: "text/html; charset=x" gives "text/html".
NyxStringT<wchar_t> RemoveParameters(NyxStringViewT<wchar_t> value);
// One parameter's value, unquoted; empty when the parameter is absent.
NyxStringT<wchar_t> GetParameterValue(NyxStringViewT<wchar_t> value, NyxStringViewT<wchar_t> name);
// The top-level type, before the slash: "text/html" gives "text".
NyxStringT<wchar_t> GetType(NyxStringViewT<wchar_t> mediaType);
NyxStringT<wchar_t> AppendUtf8Charset(NyxStringViewT<wchar_t> mediaType);
// The extension with or without its leading dot, in any letter case: "zip", ".PNG".
NyxStringT<wchar_t> GetMimeTypeFromFileExtension(NyxStringViewT<wchar_t> extension);

} // namespace MimeUtils

} // namespace NyxUtils

namespace MimeTypes {

namespace text {
inline constexpr wchar_t plain[] = L"text/plain";
inline constexpr wchar_t html[] = L"text/html";
} // namespace text

namespace application {
inline constexpr wchar_t json[] = L"application/json";
inline constexpr wchar_t octet_stream[] = L"application/octet-stream";
inline constexpr wchar_t zip[] = L"application/zip";
} // namespace application

namespace Types {
inline constexpr wchar_t text[] = L"text";
inline constexpr wchar_t application[] = L"application";
} // namespace Types

namespace Parameters {
inline constexpr wchar_t charset[] = L"charset";
} // namespace Parameters

} // namespace MimeTypes
