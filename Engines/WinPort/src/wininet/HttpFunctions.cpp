// The WinINet HTTP functions: open a request, send it, query its response.
#include "HttpRequestHandle.h"
#include "WideText.h"

using namespace WinPort::Internet;

namespace {

// Text that goes into a header line: no control characters (they would end the line).
std::optional<std::string> HeaderText(LPCWSTR text)
{
    // A null text counts as empty, which is different from the nullopt that refuses a text.
    std::string bytes = text ? ToUtf8(text) : std::string();
    for (unsigned char c : bytes)
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return std::nullopt;
    return bytes;
}

// Joins a null-terminated array into one header value: "text/html" and "image/png" give
// "text/html, image/png". A null array, or one of empty entries, gives an empty value; a single
// entry with a control character refuses the whole list.
std::optional<std::string> AcceptValue(LPCWSTR* types)
{
    std::string joined;
    for (; types && *types; ++types) {
        std::optional<std::string> type = HeaderText(*types);
        if (!type)
            return std::nullopt;
        if (type->empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += *type;
    }
    return joined;
}

} // namespace

extern "C" HINTERNET WINAPI HttpOpenRequestW(HINTERNET hConnect, LPCWSTR lpszVerb, LPCWSTR lpszObjectName,
                                             LPCWSTR lpszVersion, LPCWSTR lpszReferrer,
                                             LPCWSTR* lplpszAcceptTypes, DWORD dwFlags, DWORD_PTR dwContext)
{
    auto connect = LookupHandleAs<HttpConnectHandle>(hConnect);
    if (!connect)
        return nullptr;
    // All arguments are converted and checked before the request is made, so a bad one leaves no
    // handle behind.
    std::optional<std::string> method = RequestMethod(lpszVerb);
    std::optional<std::string> path = TargetPath(lpszObjectName);
    std::optional<std::string> referrer = HeaderText(lpszReferrer);
    std::optional<std::string> accept = AcceptValue(lplpszAcceptTypes);
    std::wstring version = lpszVersion ? lpszVersion : L"";
    if (!method || !path || !referrer || !accept ||
        !(version.empty() || version == L"HTTP/1.1" || version == L"HTTP/1.0")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The version flag is true only for the exact text HTTP/1.0, so a null or empty version is
    // handled as HTTP/1.1.
    RequestSpec target{std::move(*method), std::move(*path), version == L"HTTP/1.0", std::move(*referrer),
                       std::move(*accept)};
    auto request = std::make_shared<HttpRequestHandle>(connect, std::move(target), dwFlags, dwContext);
    HINTERNET handle = PublishHandle(request);
    SetLastError(ERROR_SUCCESS);
    return handle;
}

extern "C" BOOL WINAPI HttpSendRequestW(HINTERNET hRequest, LPCWSTR lpszHeaders, DWORD dwHeadersLength,
                                        LPVOID lpOptional, DWORD dwOptionalLength)
{
    auto request = LookupHandleAs<HttpRequestHandle>(hRequest);
    if (!request)
        return FALSE;
    // Without this check a null pointer with a length would go out as an empty body, since the
    // copy below takes no bytes from null.
    if (dwOptionalLength > 0 && !lpOptional)
        return Fail(ERROR_INVALID_PARAMETER);
    // A header block that cannot be parsed fails the call before Send is reached, so nothing goes
    // out.
    std::optional<std::vector<HeaderLine>> headers = ParseHeaderBlock(lpszHeaders, dwHeadersLength);
    if (!headers)
        return Fail(ERROR_HTTP_INVALID_HEADER);
    // The body is copied, so the request does not depend on the caller's buffer. With a null
    // pointer the count is 0 and nothing is read.
    std::string body(static_cast<const char*>(lpOptional), lpOptional ? dwOptionalLength : 0);
    return request->Send(std::move(*headers), std::move(body), dwOptionalLength > 0);
}

extern "C" BOOL WINAPI HttpQueryInfoW(HINTERNET hRequest, DWORD dwInfoLevel, LPVOID lpBuffer,
                                      LPDWORD lpdwBufferLength, LPDWORD lpdwIndex)
{
    auto request = LookupHandleAs<HttpRequestHandle>(hRequest);
    return request ? request->QueryInfo(dwInfoLevel, lpBuffer, lpdwBufferLength, lpdwIndex) : FALSE;
}
