// WinHttpAddRequestHeaders, WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders and
// WinHttpWebSocketCompleteUpgrade.
#include "ApiResult.h"
#include "HttpObjects.h"

#include "win32/Utf8.h"
#include "wininet/RequestSyntax.h"

#include <charconv>
#include <cstring>
#include <strings.h>

using namespace WinPort::WinHttp;

namespace {

// The version is held as tens and units: 11 gives "HTTP/1.1" and 10 gives "HTTP/1.0". Status and
// reason are left to RawHeaders, so WINHTTP_QUERY_VERSION can use this text as it is.
std::string StatusLine(const ResponseHead& head)
{
    return "HTTP/" + std::to_string(head.version / 10) + "." + std::to_string(head.version % 10);
}

// Rebuilt from the parsed fields in their order, not kept from the wire: each line ends in CRLF,
// and an empty line closes the block.
std::string RawHeaders(const ResponseHead& head)
{
    std::string text = StatusLine(head) + " " + std::to_string(head.status) + " " + head.reason + "\r\n";
    for (const auto& [name, value] : head.fields)
        text += name + ": " + value + "\r\n";
    return text + "\r\n";
}

// The `index`-th header of that name (advancing `index` past it), or ERROR_WINHTTP_HEADER_NOT_FOUND.
DWORD FindHeader(const ResponseHead& head, LPCWSTR name, LPDWORD index, std::string& value)
{
    if (!name)
        return ERROR_INVALID_PARAMETER;
    std::string wanted = WinPort::WideToUtf8(name);
    // Without an index the first header of the name is meant, the same as index 0.
    DWORD skip = index ? *index : 0;
    for (const auto& field : head.fields) {
        // The name is tested first, so `skip` counts down only on headers of that name. With index
        // 1 and two Set-Cookie fields, the first match takes `skip` from 1 to 0 and goes on; the
        // second finds 0 and is returned, and the index becomes 2.
        if (strcasecmp(field.first.c_str(), wanted.c_str()) != 0 || skip-- != 0)
            continue;
        value = field.second;
        if (index)
            ++*index;
        return ERROR_SUCCESS;
    }
    return ERROR_WINHTTP_HEADER_NOT_FOUND;
}

DWORD QueryText(const ResponseHead& head, DWORD level, LPCWSTR name, LPDWORD index, std::string& text)
{
    switch (level) {
    case WINHTTP_QUERY_STATUS_CODE:
        text = std::to_string(head.status);
        return ERROR_SUCCESS;
    case WINHTTP_QUERY_STATUS_TEXT:
        text = head.reason;
        return ERROR_SUCCESS;
    case WINHTTP_QUERY_VERSION:
        text = StatusLine(head);
        return ERROR_SUCCESS;
    case WINHTTP_QUERY_RAW_HEADERS_CRLF:
        text = RawHeaders(head);
        return ERROR_SUCCESS;
    case WINHTTP_QUERY_CUSTOM:
        // Only this level reads `name` and moves `index`; the others describe the response as a
        // whole and leave both alone.
        return FindHeader(head, name, index, text);
    default:
        return ERROR_WINHTTP_HEADER_NOT_FOUND;
    }
}

// The platform's buffer rule: too small (or no buffer) fails with ERROR_INSUFFICIENT_BUFFER and the
// size needed in bytes; success gives the size written, without the terminator for text.
DWORD CopyOut(const void* data, DWORD size, DWORD terminator, LPVOID buffer, LPDWORD bufferLength)
{
    // Sizes are in bytes. The text "101" needs room for four wide characters, terminator included,
    // but a successful copy reports only three; a number passes 0 as its terminator, so both sizes
    // agree.
    DWORD needed = size + terminator;
    // `bufferLength` is read and written without a check here: the caller must have refused a null
    // one already.
    if (!buffer || *bufferLength < needed) {
        *bufferLength = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(buffer, data, size);
    std::memset(static_cast<char*>(buffer) + size, 0, terminator);
    *bufferLength = size;
    return ERROR_SUCCESS;
}

DWORD WriteResult(const std::string& text, bool asNumber, LPVOID buffer, LPDWORD bufferLength)
{
    if (asNumber) {
        DWORD number = 0;
        auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), number);
        // The whole text must be one decimal number that fits a DWORD: "12a" stops before the end,
        // "4294967296" overflows, and an empty text or a leading blank or sign has no number to
        // read. All of them fail before the buffer or its length is touched.
        if (failure != std::errc() || end != text.data() + text.size())
            return ERROR_WINHTTP_INVALID_QUERY_REQUEST;
        return CopyOut(&number, sizeof number, 0, buffer, bufferLength);
    }
    std::wstring wide = WinPort::Utf8ToWide(text);
    return CopyOut(wide.c_str(), static_cast<DWORD>(wide.size() * sizeof(wchar_t)), sizeof(wchar_t), buffer,
                   bufferLength);
}

// Header text is refused whole when a line could start a header or a request of its own.
DWORD ParseHeaderArgument(LPCWSTR headers, DWORD length, HeaderFields& fields)
{
    // The parse gives all the fields or none, so `fields` stays as it was on failure and no
    // half-read block reaches the request.
    std::optional<HeaderFields> parsed = WinPort::Internet::ParseHeaderBlock(headers, length);
    if (!parsed)
        return ERROR_INVALID_PARAMETER;
    fields = std::move(*parsed);
    return ERROR_SUCCESS;
}

} // namespace

extern "C" BOOL WINAPI WinHttpAddRequestHeaders(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                                                DWORD modifiers)
{
    DWORD error = ERROR_SUCCESS;
    auto request = LookupObjectAs<Request>(requestHandle, error);
    if (!request)
        return ReportResult(error);
    HeaderFields fields;
    // A null `headers` skips the parse and leaves `error` at ERROR_SUCCESS, so the code to report
    // has to be chosen by the pointer on the next line. WinHttpSendRequest differs: its headers go
    // to the parser even when null.
    if (!headers || (error = ParseHeaderArgument(headers, headersLength, fields)) != ERROR_SUCCESS)
        return ReportResult(headers ? error : ERROR_INVALID_PARAMETER);
    return ReportResult(request->AddHeaders(fields, modifiers & WINHTTP_ADDREQ_FLAGS_MASK));
}

extern "C" BOOL WINAPI WinHttpSendRequest(HINTERNET requestHandle, LPCWSTR headers, DWORD headersLength,
                                          LPVOID, DWORD optionalLength, DWORD totalLength, DWORD_PTR)
{
    DWORD error = ERROR_SUCCESS;
    auto request = LookupObjectAs<Request>(requestHandle, error);
    if (!request)
        return ReportResult(error);
    // An upgrade request carries no body.
    if (optionalLength != 0 || totalLength != 0)
        return ReportResult(ERROR_NOT_SUPPORTED);
    HeaderFields extra;
    // These fields travel with this one call to Send, apart from those that
    // WinHttpAddRequestHeaders merged in before.
    if ((error = ParseHeaderArgument(headers, headersLength, extra)) != ERROR_SUCCESS)
        return ReportResult(error);
    return ReportResult(request->Send(extra));
}

extern "C" BOOL WINAPI WinHttpReceiveResponse(HINTERNET requestHandle, LPVOID reserved)
{
    DWORD error = ERROR_SUCCESS;
    auto request = LookupObjectAs<Request>(requestHandle, error);
    if (!request)
        return ReportResult(error);
    // Tested after the handle, so a bad handle is reported first when both are wrong.
    if (reserved)
        return ReportResult(ERROR_INVALID_PARAMETER);
    return ReportResult(request->ReceiveResponse());
}

extern "C" BOOL WINAPI WinHttpQueryHeaders(HINTERNET requestHandle, DWORD infoLevel, LPCWSTR name,
                                           LPVOID buffer, LPDWORD bufferLength, LPDWORD index)
{
    DWORD error = ERROR_SUCCESS;
    auto request = LookupObjectAs<Request>(requestHandle, error);
    if (!request)
        return ReportResult(error);
    // The number flag is the only modifier taken; another one is refused rather than ignored,
    // since the caller would get data in a form it did not ask for. The length pointer is required
    // even when `buffer` is null, because CopyOut stores the needed size there.
    if (!bufferLength || (infoLevel & WINHTTP_QUERY_MODIFIER_FLAGS_MASK & ~WINHTTP_QUERY_FLAG_NUMBER))
        return ReportResult(ERROR_INVALID_PARAMETER);
    ResponseHead head;
    std::string text;
    // FindHeader advances this copy, not the caller's index. A size query with index 0 makes it 1
    // and then fails with ERROR_INSUFFICIENT_BUFFER; the caller's index is still 0, so the
    // repeated call with a larger buffer gets the same header.
    DWORD counted = index ? *index : 0;
    if ((error = request->Response(head)) != ERROR_SUCCESS ||
        (error = QueryText(head, infoLevel & WINHTTP_QUERY_HEADER_MASK, name, &counted, text)) !=
            ERROR_SUCCESS)
        return ReportResult(error);
    if ((error = WriteResult(text, infoLevel & WINHTTP_QUERY_FLAG_NUMBER, buffer, bufferLength)) !=
        ERROR_SUCCESS)
        return ReportResult(error);
    if (index)
        *index = counted; // only a successful query moves on to the next header of the name
    return TRUE;
}

extern "C" HINTERNET WINAPI WinHttpWebSocketCompleteUpgrade(HINTERNET requestHandle, DWORD_PTR)
{
    DWORD error = ERROR_SUCCESS;
    auto request = LookupObjectAs<Request>(requestHandle, error);
    if (!request)
        return ReportNoHandle(error);
    std::shared_ptr<WebSocketTransport> transport;
    if ((error = request->CompleteUpgrade(transport)) != ERROR_SUCCESS)
        return ReportNoHandle(error);
    // The socket gets a handle of its own; the request's handle is not removed here and still has
    // to be closed by the caller.
    return PublishObject(std::make_shared<WebSocket>(std::move(transport)));
}
