// InternetCrackUrlW: a URL split into scheme, host, port, user name, password, path and extra
// information, each handed out the way the caller asked (into its buffer, or as a pointer into
// the URL with a length).
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>

#include "InternetHandle.h"
#include "WideText.h"

using namespace WinPort::Internet;

namespace {

struct SchemeInfo {
    const wchar_t* name;
    INTERNET_SCHEME scheme;
    INTERNET_PORT port;
};

// Split compares these names without regard to case. A scheme that is not listed still splits, but
// keeps INTERNET_SCHEME_UNKNOWN and port 0; port 0 also stands for listed schemes without a
// default port.
constexpr SchemeInfo kSchemes[] = {
    {L"ftp", INTERNET_SCHEME_FTP, INTERNET_DEFAULT_FTP_PORT},
    {L"gopher", INTERNET_SCHEME_GOPHER, INTERNET_DEFAULT_GOPHER_PORT},
    {L"http", INTERNET_SCHEME_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {L"https", INTERNET_SCHEME_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {L"file", INTERNET_SCHEME_FILE, 0},
    {L"news", INTERNET_SCHEME_NEWS, 0},
    {L"mailto", INTERNET_SCHEME_MAILTO, 0},
    {L"socks", INTERNET_SCHEME_SOCKS, INTERNET_DEFAULT_SOCKS_PORT},
    {L"javascript", INTERNET_SCHEME_JAVASCRIPT, 0},
    {L"vbscript", INTERNET_SCHEME_VBSCRIPT, 0},
    {L"res", INTERNET_SCHEME_RES, 0},
};

bool EqualsNoCaseWide(std::wstring_view a, std::wstring_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i]))
            return false;
    return true;
}

// One component: where it stands in the URL, and whether the URL has it at all.
struct Piece {
    // A view into the caller's URL, not a copy: Deliver hands out its data pointer, so the URL
    // must outlive both the piece and the pointers given to the caller.
    std::wstring_view text;
    bool present = false;
};

struct Pieces {
    Piece scheme, host, user, password, path, extra;
    INTERNET_SCHEME nScheme = INTERNET_SCHEME_UNKNOWN;
    INTERNET_PORT port = 0;
};

bool IsSchemeChar(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'+' ||
           c == L'-' || c == L'.';
}

std::optional<INTERNET_PORT> ParsePort(std::wstring_view text)
{
    if (text.empty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    if (value > 65535)
        return std::nullopt;
    return static_cast<INTERNET_PORT>(value);
}

// Splits `url`; the error code when it cannot be split.
DWORD Split(std::wstring_view url, bool splitExtra, Pieces& out)
{
    size_t colon = url.find(L':');
    // A URL needs a scheme: "host/path" has no colon and ":80" has nothing before it, so both
    // fail. In "host:80/x" the word before the colon is taken for an unknown scheme.
    if (colon == 0 || colon == std::wstring_view::npos)
        return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    for (size_t i = 0; i < colon; ++i)
        if (!IsSchemeChar(url[i]))
            return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    out.scheme = {url.substr(0, colon), true};
    for (const SchemeInfo& s : kSchemes)
        if (EqualsNoCaseWide(out.scheme.text, s.name)) {
            out.nScheme = s.scheme;
            out.port = s.port;
        }
    // Without "//" there is no authority: "mailto:a@b" leaves host and user absent, and "a@b"
    // becomes the path.
    std::wstring_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) == L"//") {
        rest.remove_prefix(2);
        size_t end = rest.find_first_of(L"/?#");
        std::wstring_view authority = rest.substr(0, end);
        rest = end == std::wstring_view::npos ? std::wstring_view() : rest.substr(end);
        // The last '@' ends the user information and the first ':' within it ends the user name:
        // "joe:p@s:s@host" gives user "joe", password "p@s:s" and host "host". Without a ':' the
        // password stays absent rather than empty.
        if (size_t at = authority.rfind(L'@'); at != std::wstring_view::npos) {
            std::wstring_view userInfo = authority.substr(0, at);
            authority.remove_prefix(at + 1);
            size_t sep = userInfo.find(L':');
            out.user = {userInfo.substr(0, sep), true};
            if (sep != std::wstring_view::npos)
                out.password = {userInfo.substr(sep + 1), true};
        }
        std::wstring_view host = authority;
        std::wstring_view portText;
        bool hasPort = false;
        // The colons of an IPv6 address must not be taken for the port separator. "[::1]:8080"
        // gives host "::1", without its brackets, and port text "8080"; after the bracket only a
        // port may follow.
        if (!host.empty() && host.front() == L'[') {
            size_t close = host.find(L']');
            if (close == std::wstring_view::npos)
                return ERROR_INTERNET_INVALID_URL;
            std::wstring_view after = host.substr(close + 1);
            host = host.substr(1, close - 1);
            if (!after.empty()) {
                if (after.front() != L':')
                    return ERROR_INTERNET_INVALID_URL;
                portText = after.substr(1);
                hasPort = true;
            }
        } else if (size_t sep = host.rfind(L':'); sep != std::wstring_view::npos) {
            portText = host.substr(sep + 1);
            host = host.substr(0, sep);
            hasPort = true;
        }
        for (wchar_t c : host)
            if (c <= L' ' || c == 0x7F)
                return ERROR_INTERNET_INVALID_URL;
        out.host = {host, true};
        if (hasPort) {
            std::optional<INTERNET_PORT> port = ParsePort(portText);
            if (!port)
                return ERROR_INTERNET_INVALID_URL;
            // An explicit port replaces the default that the scheme table set above.
            out.port = *port;
        }
    }
    // When the caller does not ask for extra information, it stays in the path: "/a?b=1" is then
    // one path, otherwise path "/a" and extra "?b=1". The extra keeps its leading '?' or '#'.
    size_t extraStart = splitExtra ? rest.find_first_of(L"?#") : std::wstring_view::npos;
    out.path = {rest.substr(0, extraStart), !rest.empty()};
    if (extraStart != std::wstring_view::npos)
        out.extra = {rest.substr(extraStart), true};
    return ERROR_SUCCESS;
}

// Collects UTF-8 bytes first and converts them at the end, because one character may be spread
// over several escapes: "%C3%A9" becomes the single character U+00E9.
std::wstring PercentDecoded(std::wstring_view text)
{
    std::string bytes;
    auto hex = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        if (c >= L'A' && c <= L'F')
            return c - L'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text. An incomplete or malformed escape such as "%4" or
        // "%zz" is copied as it stands.
        if (text[i] == L'%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            bytes += ToUtf8(text.substr(i, 1));
        }
    }
    return FromUtf8(bytes);
}

// Escapes the UTF-8 bytes of each character that may not stand in a URL: a space becomes "%20",
// U+00E9 becomes "%C3%A9". A '%' passes unchanged, so text that is already escaped is not escaped
// twice.
std::wstring PercentEscaped(std::wstring_view text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::wstring out;
    for (wchar_t c : text) {
        if (c > L' ' && c < 0x7F && c != L'"' && c != L'<' && c != L'>' && c != L'\\' && c != L'^' &&
            c != L'`' && c != L'{' && c != L'|' && c != L'}') {
            out += c;
            continue;
        }
        for (unsigned char byte : ToUtf8(std::wstring_view(&c, 1))) {
            out += L'%';
            out += static_cast<wchar_t>(digits[byte >> 4]);
            out += static_cast<wchar_t>(digits[byte & 0xF]);
        }
    }
    return out;
}

// Hands one component out as the caller asked. False (with the last error) when its buffer is
// too small; the length then holds the size needed, terminator included.
bool Deliver(const Piece& piece, const std::wstring& converted, bool convert, LPWSTR& pointer, DWORD& length)
{
    if (!pointer) {
        if (length == 0)
            return true; // not asked for
        // The text handed out this way has no terminator of its own: it runs on into the rest of
        // the URL, and only the length ends it. An absent component gives null and length 0.
        pointer = piece.present ? const_cast<LPWSTR>(piece.text.data()) : nullptr;
        length = static_cast<DWORD>(piece.text.size());
        return true;
    }
    std::wstring_view value = convert ? std::wstring_view(converted) : piece.text;
    // The length must leave room for the terminator. A value of 4 characters does not fit a length
    // of 4 and reports 5 as needed; with 5 or more it is copied and the length becomes 4, the
    // terminator not counted.
    if (length <= value.size()) {
        length = static_cast<DWORD>(value.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    std::wmemcpy(pointer, value.data(), value.size());
    pointer[value.size()] = L'\0';
    length = static_cast<DWORD>(value.size());
    return true;
}

} // namespace

// Split finds the components as views into the URL, then Deliver hands them out one by one. Scheme
// number and port are stored before that, so they are filled in even when a buffer turns out too
// small, but not when the URL cannot be split.
extern "C" BOOL WINAPI InternetCrackUrlW(LPCWSTR lpszUrl, DWORD dwUrlLength, DWORD dwFlags,
                                         LPURL_COMPONENTSW lpUrlComponents)
{
    if (!lpszUrl || !lpUrlComponents || lpUrlComponents->dwStructSize != sizeof(URL_COMPONENTSW))
        return Fail(ERROR_INVALID_PARAMETER);
    URL_COMPONENTSW& c = *lpUrlComponents;
    const bool convert = dwFlags & (ICU_DECODE | ICU_ESCAPE);
    // Converted text cannot be handed out as a pointer into the URL.
    if (convert && ((!c.lpszHostName && c.dwHostNameLength) || (!c.lpszUserName && c.dwUserNameLength) ||
                    (!c.lpszPassword && c.dwPasswordLength) || (!c.lpszUrlPath && c.dwUrlPathLength) ||
                    (!c.lpszExtraInfo && c.dwExtraInfoLength)))
        return Fail(ERROR_INVALID_PARAMETER);
    // A length of 0 means that the URL is null-terminated; otherwise exactly that many characters
    // are read.
    std::wstring_view url(lpszUrl, dwUrlLength ? dwUrlLength : std::wcslen(lpszUrl));
    const bool splitExtra = c.lpszExtraInfo || c.dwExtraInfoLength;
    Pieces pieces;
    if (DWORD error = Split(url, splitExtra, pieces))
        return Fail(error);
    auto converted = [&](const Piece& piece) {
        if (!convert)
            return std::wstring();
        // ICU_DECODE wins when both flags are set.
        return (dwFlags & ICU_DECODE) ? PercentDecoded(piece.text) : PercentEscaped(piece.text);
    };
    c.nScheme = pieces.nScheme;
    c.nPort = pieces.port;
    // The scheme is delivered unconverted, which is why the check on converted text above leaves
    // it out. In the calls that follow, "&& ok" stands last so that Deliver still runs after a
    // failure, and one call tells the caller every size it needs.
    bool ok = Deliver(pieces.scheme, std::wstring(pieces.scheme.text), false, c.lpszScheme, c.dwSchemeLength);
    ok = Deliver(pieces.host, converted(pieces.host), convert, c.lpszHostName, c.dwHostNameLength) && ok;
    ok = Deliver(pieces.user, converted(pieces.user), convert, c.lpszUserName, c.dwUserNameLength) && ok;
    ok = Deliver(pieces.password, converted(pieces.password), convert, c.lpszPassword, c.dwPasswordLength) &&
         ok;
    ok = Deliver(pieces.path, converted(pieces.path), convert, c.lpszUrlPath, c.dwUrlPathLength) && ok;
    ok = Deliver(pieces.extra, converted(pieces.extra), convert, c.lpszExtraInfo, c.dwExtraInfoLength) && ok;
    if (!ok)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
