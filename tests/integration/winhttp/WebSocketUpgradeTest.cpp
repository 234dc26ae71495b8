// The upgrade: TLS with verification, the request headers on the wire, and how each way of failing
// reads as a WinHTTP error code.
#include "WinHttpCalls.h"
#include "WsServers.h"

#include <gtest/gtest.h>

using namespace NyxTest;

namespace {

// Both hosts reach the same loopback server, so its certificate has to hold for an address as well
// as for a name.
TEST(WebSocketUpgrade, SecureEchoWithTheTrustedCa)
{
    // With no caFolder given, the server starts on the trusted folder, whose ca.pem SSL_CERT_FILE
    // names; verification can succeed only because of that.
    TestServer server = StartWsServer({.tls = true});
    for (const wchar_t* host : {L"127.0.0.1", L"localhost"}) {
        SCOPED_TRACE(testing::Message() << "host " << (host[0] == L'l' ? "localhost" : "127.0.0.1"));
        WebSocketOpening opening = OpenWebSocket(server.Port(), {.host = host, .secure = true});
        ASSERT_EQ(opening.failedStep, "") << opening.error;
        ASSERT_EQ(SendText(opening.webSocket.Get(), "over TLS"), ERROR_SUCCESS);
        EXPECT_EQ(ReceiveMessage(opening.webSocket.Get()).data, "over TLS");
    }
}

// Each case pins the failing step as well as the code, since three different TLS problems share
// one code. Connecting and the handshake belong to WinHttpSendRequest, waiting for the answer to
// WinHttpReceiveResponse, and a declined upgrade shows only when it is to be completed.
TEST(WebSocketUpgrade, FailuresReadAsWinHttpErrors)
{
    TestServer plain = StartWsServer();
    TestServer trusted = StartWsServer({.tls = true});
    TestServer untrusted = StartWsServer({.tls = true, .untrusted = true});
    // The kernel completes connections into the backlog, so connecting and sending succeed and the
    // failure moves on to the receive step.
    SilentListener silent;
    RefusingPort refusing;
    struct Case {
        const char* what;
        int port;
        OpeningOptions options;
        const char* step;
        DWORD error;
    };
    const Case cases[] = {
        {"nobody listens", refusing.Port(), {}, "WinHttpSendRequest", ERROR_WINHTTP_CANNOT_CONNECT},
        {"no answer in time",
         silent.Port(),
         {.receiveResponseTimeout = 300},
         "WinHttpReceiveResponse",
         ERROR_WINHTTP_TIMEOUT},
        {"upgrade declined",
         plain.Port(),
         {.path = L"/reject"},
         "WinHttpWebSocketCompleteUpgrade",
         ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
        {"TLS to a plain server",
         plain.Port(),
         {.secure = true},
         "WinHttpSendRequest",
         ERROR_WINHTTP_SECURE_FAILURE},
        {"untrusted CA",
         untrusted.Port(),
         {.secure = true},
         "WinHttpSendRequest",
         ERROR_WINHTTP_SECURE_FAILURE},
        // "127.1" reaches 127.0.0.1 without any name service, yet it is no name the certificate holds.
        {"host name mismatch",
         trusted.Port(),
         {.host = L"127.1", .secure = true},
         "WinHttpSendRequest",
         ERROR_WINHTTP_SECURE_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The opening lives for one iteration, so the handles of a failed case are closed before
        // the next case starts.
        WebSocketOpening opening = OpenWebSocket(c.port, c.options);
        EXPECT_EQ(opening.failedStep, c.step);
        EXPECT_EQ(opening.error, c.error);
    }
}

// A 404 is a complete response and no failed call. With `upgrade` false the opening stops before
// the step that would turn it into an error, and the request handle stays open for header queries.
TEST(WebSocketUpgrade, DeclinedUpgradeLeavesTheResponseToQuery)
{
    TestServer server = StartWsServer();
    WebSocketOpening opening = OpenWebSocket(server.Port(), {.path = L"/reject", .upgrade = false});
    ASSERT_EQ(opening.failedStep, "");
    EXPECT_EQ(StatusCode(opening.request.Get()), 404u);
    wchar_t type[64];
    // The size goes in as bytes, not characters, and a successful query overwrites it with the
    // length of the text.
    DWORD size = sizeof type;
    ASSERT_TRUE(WinHttpQueryHeaders(opening.request.Get(), WINHTTP_QUERY_CUSTOM, L"content-type", type, &size,
                                    WINHTTP_NO_HEADER_INDEX));
    EXPECT_EQ(std::wstring(type), L"text/plain");
    // Set again because the first query left the length of "text/plain" in it, 10 characters
    // instead of the 64 the buffer holds.
    size = sizeof type;
    EXPECT_FALSE(WinHttpQueryHeaders(opening.request.Get(), WINHTTP_QUERY_CUSTOM, L"x-missing", type, &size,
                                     WINHTTP_NO_HEADER_INDEX));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_WINHTTP_HEADER_NOT_FOUND));
}

// Headers go out in the order given and as spelled; a block with a line break inside a line is
// refused whole and nothing of it reaches the wire.
TEST(WebSocketUpgrade, RequestHeadersOnTheWire)
{
    TestServer server = StartWsServer({.log = true});
    // The handles are opened one by one here because the test adds headers in several calls and
    // expects one of them to fail. They close in reverse order: request, connection, session.
    InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, nullptr, nullptr, 0));
    InternetHandle connection(
        WinHttpConnect(session.Get(), L"127.0.0.1", static_cast<INTERNET_PORT>(server.Port()), 0));
    InternetHandle request(WinHttpOpenRequest(connection.Get(), L"GET", L"/h", nullptr, WINHTTP_NO_REFERER,
                                              WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
    ASSERT_TRUE(WinHttpSetOption(request.Get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0));
    // The lone \n after "x-smuggled: 2" is the offence; the \r\n before it is a proper separator.
    // x-first is valid by itself, so finding it on the wire would mean the block was taken in
    // part. A length of -1 lets WinHTTP measure the terminated string.
    EXPECT_FALSE(WinHttpAddRequestHeaders(request.Get(), L"x-first:1\r\nx-smuggled: 2\nx-inner: 3",
                                          static_cast<DWORD>(-1), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // x-zeta comes before X-Alpha so that sorting would show, and the mixed case so that rewriting
    // the names would.
    ASSERT_TRUE(WinHttpAddRequestHeaders(request.Get(), L"x-zeta:last\r\nX-Alpha: first\r\n",
                                         static_cast<DWORD>(-1), 0));
    ASSERT_TRUE(WinHttpSendRequest(request.Get(), L"x-extra: sent with the request", static_cast<DWORD>(-1),
                                   nullptr, 0, 0, 0));
    ASSERT_TRUE(WinHttpReceiveResponse(request.Get(), nullptr));

    // An empty line after the timeout contains none of the pairs, so the check on x-zeta then
    // fails.
    std::string line = NextLine(server, "OPEN");
    size_t zeta = line.find(R"(["x-zeta", "last"])");
    size_t alpha = line.find(R"(["X-Alpha", "first"])");
    size_t extra = line.find(R"(["x-extra", "sent with the request"])");
    EXPECT_NE(zeta, std::string::npos) << line;
    EXPECT_LT(zeta, alpha) << line;
    EXPECT_LT(alpha, extra) << line;
    EXPECT_EQ(line.find("x-first"), std::string::npos) << line;
    EXPECT_EQ(line.find("User-Agent"), std::string::npos) << line; // the session named no agent
}

} // namespace
