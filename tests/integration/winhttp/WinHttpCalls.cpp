/*
 * Drives a WebSocket client through WinHTTP and reports each outcome as plain data that tests can
 * compare. An opening owns the handles of all its steps; its request handle serves header queries,
 * and its WebSocket handle is passed raw to the send and receive helpers. The opening must
 * therefore outlive every use of those raw handles.
 */
#include "WinHttpCalls.h"

namespace NyxTest {

WebSocketOpening OpenWebSocket(int port, const OpeningOptions& options)
{
    WebSocketOpening opening;
    // Has to run right after the failing call, before another call replaces the last error. It
    // moves the opening out, so handles from earlier steps stay open for the caller.
    auto failed = [&](const char* step) {
        opening.failedStep = step;
        opening.error = GetLastError();
        return std::move(opening);
    };
    opening.session = InternetHandle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!opening.session)
        return failed("WinHttpOpen");
    opening.connection = InternetHandle(
        WinHttpConnect(opening.session.Get(), options.host.c_str(), static_cast<INTERNET_PORT>(port), 0));
    if (!opening.connection)
        return failed("WinHttpConnect");
    opening.request = InternetHandle(WinHttpOpenRequest(
        opening.connection.Get(), L"GET", options.path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, options.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!opening.request)
        return failed("WinHttpOpenRequest");
    // Set before sending, because it is what makes the request ask for an upgrade.
    if (!WinHttpSetOption(opening.request.Get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
        return failed("WinHttpSetOption");
    DWORD timeout = options.receiveResponseTimeout;
    if (timeout && !WinHttpSetOption(opening.request.Get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &timeout,
                                     sizeof timeout))
        return failed("WinHttpSetOption");
    if (!options.headers.empty() &&
        !WinHttpAddRequestHeaders(opening.request.Get(), options.headers.c_str(), static_cast<DWORD>(-1), 0))
        return failed("WinHttpAddRequestHeaders");
    if (!WinHttpSendRequest(opening.request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0))
        return failed("WinHttpSendRequest");
    if (!WinHttpReceiveResponse(opening.request.Get(), nullptr))
        return failed("WinHttpReceiveResponse");
    // Counts as success: `failedStep` stays empty, and so does `webSocket`.
    if (!options.upgrade)
        return opening;
    opening.webSocket = InternetHandle(WinHttpWebSocketCompleteUpgrade(opening.request.Get(), 0));
    if (!opening.webSocket)
        return failed("WinHttpWebSocketCompleteUpgrade");
    return opening;
}

// Returns 0 when the query fails, which no HTTP response uses as its status.
DWORD StatusCode(HINTERNET request)
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return 0;
    return status;
}

// A 100-byte message through a 16-byte buffer gives six fragment pieces of 16 and a message piece
// of 4, with `data` holding all 100 bytes.
ReceivedMessage ReceiveMessage(HINTERNET webSocket, DWORD bufferSize)
{
    ReceivedMessage message;
    std::string buffer(bufferSize, '\0');
    for (;;) {
        DWORD read = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        message.error = WinHttpWebSocketReceive(webSocket, buffer.data(), bufferSize, &read, &type);
        // Pieces received before the error are kept. If the first receive fails there are none,
        // and Last() must not be called.
        if (message.error != ERROR_SUCCESS)
            return message;
        message.pieces.push_back({type, read});
        // Appends by count, so zero bytes inside binary data survive.
        message.data.append(buffer.data(), read);
        if (type != WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE &&
            type != WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE)
            return message;
    }
}

DWORD SendText(HINTERNET webSocket, const std::string& text)
{
    // The cast is needed because the parameter is not const. Empty text goes out as a message of
    // length 0.
    return WinHttpWebSocketSend(webSocket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
}

} // namespace NyxTest
