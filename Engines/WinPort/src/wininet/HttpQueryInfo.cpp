// HttpQueryInfoW on a request: what each info level names, and the shapes of its answer (wide text,
// a 32- or 64-bit number, a SYSTEMTIME) with the platform's buffer rules.
#include <cstring>
#include <optional>

#include "HttpDate.h"
#include "HttpRequestHandle.h"
#include "WideText.h"

namespace WinPort::Internet {

namespace {

// Header names of the info levels that stand for one header; null for the others.
const char* const kLevelNames[] = {"MIME-Version",
                                   "Content-Type",
                                   "Content-Transfer-Encoding",
                                   "Content-ID",
                                   "Content-Description",
                                   "Content-Length",
                                   "Content-Language",
                                   "Allow",
                                   "Public",
                                   "Date",
                                   "Expires",
                                   "Last-Modified",
                                   "Message-ID",
                                   "URI",
                                   "Derived-From",
                                   "Cost",
                                   "Link",
                                   "Pragma",
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   "Connection",
                                   "Accept",
                                   "Accept-Charset",
                                   "Accept-Encoding",
                                   "Accept-Language",
                                   "Authorization",
                                   "Content-Encoding",
                                   "Forwarded",
                                   "From",
                                   "If-Modified-Since",
                                   "Location",
                                   "Orig-URI",
                                   "Referer",
                                   "Retry-After",
                                   "Server",
                                   "Title",
                                   "User-Agent",
                                   "WWW-Authenticate",
                                   "Proxy-Authenticate",
                                   "Accept-Ranges",
                                   "Set-Cookie",
                                   "Cookie",
                                   nullptr,
                                   "Refresh",
                                   "Content-Disposition",
                                   "Age",
                                   "Cache-Control",
                                   "Content-Base",
                                   "Content-Location",
                                   "Content-MD5",
                                   "Content-Range",
                                   "ETag",
                                   "Host",
                                   "If-Match",
                                   "If-None-Match",
                                   "If-Range",
                                   "If-Unmodified-Since",
                                   "Max-Forwards",
                                   "Proxy-Authorization",
                                   "Range",
                                   "Transfer-Encoding",
                                   "Upgrade",
                                   "Vary",
                                   "Via",
                                   "Warning",
                                   "Expect",
                                   "Proxy-Connection",
                                   "Unless-Modified-Since"};

// Copies a fixed-size answer out. If the buffer is null or too small, nothing is copied and
// *length gets the size needed, so the caller can try again. `length` itself must not be null,
// which QueryInfo checks first.
BOOL WriteBytes(const void* data, DWORD size, void* buffer, DWORD* length)
{
    if (!buffer || *length < size) {
        *length = size;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, data, size);
    *length = size;
    return TRUE;
}

// Wide text with its terminator; on success the length leaves the terminator out.
BOOL WriteWide(const std::wstring& text, void* buffer, DWORD* length)
{
    // The size asked for counts the terminator: "OK" needs room for three wchar_t, while a
    // successful call reports the size of two.
    DWORD needed = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    if (!buffer || *length < needed) {
        *length = needed;
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, text.c_str(), needed);
    *length = needed - sizeof(wchar_t);
    return TRUE;
}

// The decimal number a header holds, like the platform's atoi-style reading: leading blanks, then
// digits; nothing when there are no digits.
std::optional<uint64_t> HeaderNumber(std::string_view text)
{
    // Text after the digits is ignored, so "120 s" gives 120; "-5" starts with no digit and gives
    // nothing.
    text = TrimBlanks(text);
    uint64_t value = 0;
    size_t digits = 0;
    // Stops at UINT64_MAX instead of wrapping round. The limit leaves room for the multiplication
    // by ten plus a digit up to 9, and a value that has reached the maximum stays above the limit,
    // so further digits keep it there.
    for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits)
        value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX
                                              : value * 10 + static_cast<uint64_t>(text[digits] - '0');
    if (digits == 0)
        return std::nullopt;
    return value;
}

const std::string* FindLine(const std::vector<HeaderLine>& lines, std::string_view name, size_t index)
{
    // Only lines whose name matches count the index down, because && skips the decrement for the
    // others. With index 1 the second matching line is returned. The pointer leads into `lines`,
    // so QueryInfo copies the text while it holds stateGuard.
    for (const auto& [lineName, value] : lines)
        if (EqualsNoCase(lineName, name) && index-- == 0)
            return &value;
    return nullptr;
}

} // namespace

// Works in two steps. The switch turns the info level into text in `value`; the modifier flags
// then choose whether that text is returned as a number, a date or wide text. The status code
// follows the same path: 404 becomes "404" and, with a number flag, is read back as 404.
BOOL HttpRequestHandle::QueryInfo(DWORD level, void* buffer, DWORD* length, DWORD* index) const
{
    if (!length)
        return Fail(ERROR_INVALID_PARAMETER);
    // The masked part says what is asked for; the flags tested on `level` say which side is meant
    // and in what shape to answer.
    const DWORD info = level & HTTP_QUERY_HEADER_MASK;
    const bool request = level & HTTP_QUERY_FLAG_REQUEST_HEADERS;
    // A null index asks for the first line of that name.
    const size_t wanted = index ? *index : 0;

    std::lock_guard lock(stateGuard);
    // The request side can be queried in any state, but the response side only once the state is
    // Sent.
    if (!request && state != State::Sent)
        return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);

    std::string value;
    bool indexed = false;
    auto lookup = [&](std::string_view name) -> bool {
        const std::string* found = request ? FindLine(requestHeaders, name, wanted) : head.Find(name, wanted);
        // Marks the answer as one of possibly several lines, so that *index moves on at the end;
        // levels answered without a lookup leave it alone.
        indexed = true;
        if (found)
            value = *found;
        return found != nullptr;
    };
    bool found = true;
    switch (info) {
    case HTTP_QUERY_STATUS_CODE:
        // A request has no status, so asking for one on the request side ends as header not found.
        found = !request;
        value = std::to_string(head.Code());
        break;
    case HTTP_QUERY_STATUS_TEXT:
        found = !request;
        value = head.Reason();
        break;
    case HTTP_QUERY_VERSION:
        value = request ? (target.http10 ? "HTTP/1.0" : "HTTP/1.1") : head.Version();
        break;
    case HTTP_QUERY_REQUEST_METHOD:
        value = target.method;
        break;
    case HTTP_QUERY_RAW_HEADERS_CRLF:
    case HTTP_QUERY_RAW_HEADERS: {
        // The length is given because a string_view made from "\0" alone would stop at the null
        // and be empty.
        const std::string_view end = info == HTTP_QUERY_RAW_HEADERS ? std::string_view("\0", 1) : "\r\n";
        if (!request) {
            value = info == HTTP_QUERY_RAW_HEADERS ? head.RawNullSeparated() : head.RawCrlf();
            break;
        }
        // Builds the request line, then one "Name: text" entry per header, each closed by `end`.
        // The extra `end` after the loop closes the block with an empty line, or with a second
        // null in the null-separated form.
        value = target.method + " " + target.path + (target.http10 ? " HTTP/1.0" : " HTTP/1.1");
        value.append(end);
        for (const auto& [name, text] : requestHeaders)
            value.append(name + ": " + text).append(end);
        value.append(end);
        break;
    }
    case HTTP_QUERY_CUSTOM:
        // The buffer is input as well as output: it holds the null-terminated header name, which
        // is read before the answer overwrites it. That is why a null buffer cannot serve as a
        // size query here.
        if (!buffer)
            return Fail(ERROR_INVALID_PARAMETER);
        found = lookup(ToUtf8(static_cast<const wchar_t*>(buffer)));
        break;
    default:
        // The info level is itself the index into the table, so level 5 is Content-Length and the
        // order of the entries must not change. The bound is tested before the entry is read.
        if (info >= std::size(kLevelNames) || !kLevelNames[info])
            return Fail(ERROR_HTTP_INVALID_QUERY_REQUEST);
        found = lookup(kLevelNames[info]);
        break;
    }
    // Returns before anything is written, so *length and *index keep their values when the header
    // is not there.
    if (!found)
        return Fail(ERROR_HTTP_HEADER_NOT_FOUND);

    BOOL written;
    // When several shape flags are set, a number wins over a date, and the 64-bit number over the
    // 32-bit one.
    if (level & (HTTP_QUERY_FLAG_NUMBER | HTTP_QUERY_FLAG_NUMBER64)) {
        std::optional<uint64_t> number = HeaderNumber(value);
        if (!number)
            return Fail(ERROR_HTTP_INVALID_HEADER);
        if (level & HTTP_QUERY_FLAG_NUMBER64) {
            written = WriteBytes(&*number, sizeof(uint64_t), buffer, length);
        } else {
            // Clamped rather than cut off: a Content-Length of 5000000000 reads as 4294967295,
            // where a plain cast would give 705032704.
            DWORD small = *number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<DWORD>(*number);
            written = WriteBytes(&small, sizeof small, buffer, length);
        }
    } else if (level & HTTP_QUERY_FLAG_SYSTEMTIME) {
        std::optional<SYSTEMTIME> time = ParseHttpDate(value);
        // Text that is present but is no HTTP date fails as an invalid header, as text without
        // digits does for the number flags.
        if (!time)
            return Fail(ERROR_HTTP_INVALID_HEADER);
        written = WriteBytes(&*time, sizeof(SYSTEMTIME), buffer, length);
    } else {
        written = WriteWide(FromHeaderBytes(value), buffer, length);
    }
    // Moves on only after the answer was written, so a call that failed for lack of room can be
    // repeated for the same line. A caller that passes the index back steps through repeated
    // headers, 0, 1 and so on, until header not found ends the loop.
    if (written && indexed && index)
        *index = static_cast<DWORD>(wanted + 1);
    return written;
}

} // namespace WinPort::Internet
