/*
 * Turns the verb, object name and header text a caller passes into UTF-8 pieces of an HTTP
 * request, or gives nothing when a piece is malformed. The three functions are independent and
 * keep no state. Names go through IsToken and values through TrimBlanks, both shared with the
 * response side, so the two directions agree on what a header name is.
 */
#include "RequestSyntax.h"

#include <cwchar>

#include "ResponseHead.h"
#include "WideText.h"

namespace WinPort::Internet {

namespace {

bool IsControl(wchar_t c)
{
    return c < 0x20 || c == 0x7F;
}

} // namespace

std::optional<std::string> RequestMethod(LPCWSTR verb)
{
    if (!verb || !*verb)
        return std::string("GET");
    // Checked after conversion: bytes from beyond ASCII are not token characters, so such a verb
    // is refused. Its case is kept.
    std::string method = ToUtf8(verb);
    if (!IsToken(method))
        return std::nullopt;
    return method;
}

std::optional<std::string> TargetPath(LPCWSTR objectName)
{
    std::wstring_view name = objectName ? std::wstring_view(objectName) : std::wstring_view();
    std::string target;
    // "index.htm" becomes "/index.htm"; a lone "*" stays as it is, being a request target of its
    // own.
    if (name.empty() || (name.front() != L'/' && name != L"*"))
        target.push_back('/');
    static const char hex[] = "0123456789ABCDEF";
    for (wchar_t c : name) {
        if (c == L' ' || IsControl(c))
            return std::nullopt;
        // ASCII passes through unchanged, '%' included, so a name that is already escaped
        // ("a%20b") is not escaped twice.
        if (c < 0x80) {
            target += static_cast<char>(c);
            continue;
        }
        // Each UTF-8 byte becomes '%' and two hex digits: U+00E9 is C3 A9, giving "%C3%A9".
        for (unsigned char byte : ToUtf8(std::wstring_view(&c, 1))) {
            target += '%';
            target += hex[byte >> 4];
            target += hex[byte & 0xF];
        }
    }
    return target;
}

std::optional<std::vector<HeaderLine>> ParseHeaderBlock(LPCWSTR headers, DWORD length)
{
    std::vector<HeaderLine> lines;
    if (!headers)
        return lines;
    std::wstring_view block(headers, length == static_cast<DWORD>(-1) ? std::wcslen(headers) : length);
    while (!block.empty() && block.back() == L'\0') // a length that counted the terminator
        block.remove_suffix(1);
    while (!block.empty()) {
        size_t end = block.find(L"\r\n");
        std::wstring_view line = block.substr(0, end);
        block = end == std::wstring_view::npos ? std::wstring_view() : block.substr(end + 2);
        if (line.empty())
            continue;
        // The block is split at CR LF pairs only, so a lone CR or LF is still inside the line
        // here: "A: 1\nB: 2" is refused, not read as two headers.
        for (wchar_t c : line)
            if (c != L'\t' && IsControl(c))
                return std::nullopt;
        size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos)
            return std::nullopt;
        std::string name = ToUtf8(line.substr(0, colon));
        if (!IsToken(name))
            return std::nullopt;
        // TrimBlanks gives a view into the converted text, a temporary that ends with this
        // statement, so the value is copied into its own string here.
        lines.emplace_back(std::move(name), std::string(TrimBlanks(ToUtf8(line.substr(colon + 1)))));
    }
    return lines;
}

} // namespace WinPort::Internet
