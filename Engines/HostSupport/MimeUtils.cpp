// NyxUtils::MimeUtils: media-type values as HTTP writes them ("type/subtype; name=value; ...").
#include "NyxText.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace NyxUtils::MimeUtils {

namespace {

// Splits a media-type value into its bare type and its parameters, and answers queries on the
// result. Parse does the splitting for RemoveParameters, GetParameterValue and AppendUtf8Charset,
// and GetType builds on RemoveParameters. Looking up a type by file extension is separate and uses
// a sorted table. Each parameter's raw text is a view into the parsed input, so that input must
// outlive the MediaType.
struct Parameter {
    NyxStringT<wchar_t> name;
    NyxStringT<wchar_t> value; // unquoted
    std::wstring_view raw;     // "name=value" as written
};

struct MediaType {
    NyxStringT<wchar_t> bare;
    std::vector<Parameter> parameters;
};

// A quoted string from its opening quote: the unescaped value and the position after the closing
// quote (or the end, when the quote is never closed).
std::pair<NyxStringT<wchar_t>, size_t> ReadQuoted(std::wstring_view text, size_t open)
{
    std::wstring value;
    size_t i = open + 1;
    for (; i < text.size() && text[i] != L'"'; ++i) {
        // A backslash makes the next character literal, so \" does not close the string. A
        // backslash that ends the text is kept.
        if (text[i] == L'\\' && i + 1 < text.size())
            ++i;
        value.push_back(text[i]);
    }
    return {NyxStringT<wchar_t>(std::move(value)), i < text.size() ? i + 1 : i};
}

MediaType Parse(std::wstring_view text)
{
    MediaType result;
    size_t semicolon = text.find(L';');
    result.bare = NyxStringT<wchar_t>(text.substr(0, semicolon));
    result.bare.Trim();
    // Without a semicolon this is npos, the largest size_t, so the loop does not start; the same
    // value in `end` later stops it. In "text/html; charset=utf-8" the semicolon is at 9 and the
    // '=' at 18, and the value runs to the end.
    size_t pos = semicolon;
    while (pos < text.size()) {
        size_t start = pos + 1; // after the ';'
        // Stopping at either character keeps a parameter without '=' from taking the '=' of the
        // next one.
        size_t equals = text.find_first_of(L"=;", start);
        Parameter p;
        p.name = NyxStringT<wchar_t>(text.substr(start, equals == text.npos ? text.npos : equals - start));
        p.name.Trim();
        size_t end;
        if (equals == text.npos || text[equals] == L';') {
            end = equals; // a name without a value
        } else {
            size_t v = equals + 1;
            while (v < text.size() && (text[v] == L' ' || text[v] == L'\t'))
                ++v;
            if (v < text.size() && text[v] == L'"') {
                auto [value, after] = ReadQuoted(text, v);
                p.value = std::move(value);
                // Searching from after the closing quote lets a value such as "a;b" hold
                // semicolons. Anything between the quote and the next ';' is left out of the value
                // but stays in `raw`.
                end = text.find(L';', after);
            } else {
                end = text.find(L';', v);
                p.value = NyxStringT<wchar_t>(text.substr(v, end == text.npos ? text.npos : end - v));
                p.value.Trim();
            }
        }
        p.raw = text.substr(start, end == text.npos ? text.npos : end - start);
        // Drops the empty pieces that a doubled or trailing ';' leaves.
        if (!p.name.IsEmpty())
            result.parameters.push_back(std::move(p));
        pos = end;
    }
    return result;
}

// One row of the lookup table. Extensions are stored in lower case without a dot, the form to
// which the lookup reduces its key.
struct ExtensionType {
    const wchar_t* extension;
    const wchar_t* type;
};

// Sorted by extension for the binary search below.
constexpr ExtensionType extensionTypes[] = {
    {L"7z", L"application/x-7z-compressed"},
    {L"avif", L"image/avif"},
    {L"bmp", L"image/bmp"},
    {L"css", L"text/css"},
    {L"csv", L"text/csv"},
    {L"gif", L"image/gif"},
    {L"gz", L"application/gzip"},
    {L"heic", L"image/heic"},
    {L"htm", L"text/html"},
    {L"html", L"text/html"},
    {L"ico", L"image/vnd.microsoft.icon"},
    {L"jpeg", L"image/jpeg"},
    {L"jpg", L"image/jpeg"},
    {L"js", L"text/javascript"},
    {L"json", L"application/json"},
    {L"log", L"text/plain"},
    {L"md", L"text/markdown"},
    {L"mp3", L"audio/mpeg"},
    {L"mp4", L"video/mp4"},
    {L"otf", L"font/otf"},
    {L"pdf", L"application/pdf"},
    {L"png", L"image/png"},
    {L"psd", L"image/vnd.adobe.photoshop"},
    {L"rtf", L"application/rtf"},
    {L"svg", L"image/svg+xml"},
    {L"tar", L"application/x-tar"},
    {L"tif", L"image/tiff"},
    {L"tiff", L"image/tiff"},
    {L"ttf", L"font/ttf"},
    {L"txt", L"text/plain"},
    {L"wasm", L"application/wasm"},
    {L"wav", L"audio/wav"},
    {L"webp", L"image/webp"},
    {L"woff", L"font/woff"},
    {L"woff2", L"font/woff2"},
    {L"xml", L"application/xml"},
    {L"zip", L"application/zip"},
};

} // namespace

NyxStringT<wchar_t> RemoveParameters(NyxStringViewT<wchar_t> value)
{
    return Parse(value.View()).bare;
}

NyxStringT<wchar_t> GetParameterValue(NyxStringViewT<wchar_t> value, NyxStringViewT<wchar_t> name)
{
    MediaType type = Parse(value.View());
    for (const Parameter& p : type.parameters)
        if (p.name.CompareNoCase(name) == 0)
            return p.value;
    return {};
}

NyxStringT<wchar_t> GetType(NyxStringViewT<wchar_t> mediaType)
{
    NyxStringT<wchar_t> bare = RemoveParameters(mediaType);
    int slash = bare.Find(L'/');
    // Without a slash the whole bare value counts as the type; "text/html; q=1" gives "text".
    NyxStringT<wchar_t> type = slash < 0 ? bare : bare.Left(slash);
    return type.Trim();
}

// Drops any charset already present and puts the new one last: "text/html; charset=x; a=b" becomes
// "text/html; a=b; charset=utf-8". The other parameters are copied from their raw text, so their
// quotes and escapes survive.
NyxStringT<wchar_t> AppendUtf8Charset(NyxStringViewT<wchar_t> mediaType)
{
    MediaType type = Parse(mediaType.View());
    NyxStringT<wchar_t> out = type.bare;
    for (const Parameter& p : type.parameters) {
        if (p.name.CompareNoCase(MimeTypes::Parameters::charset) == 0)
            continue;
        NyxStringT<wchar_t> raw(p.raw);
        out += L"; ";
        out += raw.Trim();
    }
    out += L"; ";
    out += MimeTypes::Parameters::charset;
    out += L"=utf-8";
    return out;
}

NyxStringT<wchar_t> GetMimeTypeFromFileExtension(NyxStringViewT<wchar_t> extension)
{
    NyxStringT<wchar_t> key(extension);
    key.Trim();
    // Only one leading dot is removed: ".JPG" finds jpg, but "tar.gz" matches no row and gets the
    // octet_stream default.
    if (key.GetLength() > 0 && key[0] == L'.')
        key = key.Mid(1);
    key.MakeLower();
    auto hit = std::lower_bound(
        std::begin(extensionTypes), std::end(extensionTypes), key.View(),
        [](const ExtensionType& e, std::wstring_view k) { return std::wstring_view(e.extension) < k; });
    // The search returns the first row not less than the key, which need not be equal: "jpx" lands
    // on "js". Past the last row there is nothing to compare, so the end is tested first.
    if (hit != std::end(extensionTypes) && std::wstring_view(hit->extension) == key.View())
        return hit->type;
    return MimeTypes::application::octet_stream;
}

} // namespace NyxUtils::MimeUtils
