// Ending WebSockets: the server's close frame, the client's shutdown and close, and handles closed
// from another thread while a call blocks on them.
#include "WinHttpCalls.h"
#include "WsServers.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace NyxTest;

namespace {

using Clock = std::chrono::steady_clock;

// How soon a close must end a send that the engine is still working on. The thread sanitizer makes
// that work (masking a frame of many MiB before it goes out) many times slower than the network
// part the bound is about.
#if defined(__SANITIZE_THREAD__)
constexpr auto kSendEndsWithin = std::chrono::seconds(10);
#else
constexpr auto kSendEndsWithin = std::chrono::seconds(2);
#endif

WebSocketOpening Open(TestServer& server, const std::wstring& path = L"/")
{
    OpeningOptions options;
    options.path = path;
    WebSocketOpening opening = OpenWebSocket(server.Port(), options);
    EXPECT_EQ(opening.failedStep, "") << opening.error;
    return opening;
}

TEST(WebSocketClosing, ServerCloseFrameArrivesWithItsStatus)
{
    TestServer server = StartWsServer();
    WebSocketOpening opening = Open(server);
    HINTERNET ws = opening.webSocket.Get();
    USHORT status = 0;
    DWORD consumed = 0;
    EXPECT_EQ(WinHttpWebSocketQueryCloseStatus(ws, &status, nullptr, 0, &consumed),
              static_cast<DWORD>(ERROR_INVALID_OPERATION)); // nothing received yet

    ASSERT_EQ(SendText(ws, "!close 4001 going away"), ERROR_SUCCESS);
    ReceivedMessage received = ReceiveMessage(ws);
    ASSERT_EQ(received.error, ERROR_SUCCESS);
    EXPECT_EQ(received.pieces, (std::vector<Piece>{{WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE, 0}}));

    EXPECT_EQ(WinHttpWebSocketQueryCloseStatus(ws, &status, nullptr, 0, &consumed),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(consumed, 10u);
    char reason[32] = {};
    ASSERT_EQ(WinHttpWebSocketQueryCloseStatus(ws, &status, reason, sizeof reason, &consumed), ERROR_SUCCESS);
    EXPECT_EQ(status, 4001);
    EXPECT_EQ(std::string(reason, consumed), "going away");
    // The receiving side is closed now; so is sending (the close was answered).
    EXPECT_EQ(ReceiveMessage(ws).error, static_cast<DWORD>(ERROR_INVALID_OPERATION));
    EXPECT_EQ(SendText(ws, "late"), static_cast<DWORD>(ERROR_INVALID_OPERATION));
}

TEST(WebSocketClosing, ShutdownClosesSendingAndTheAnswerComesThroughReceive)
{
    TestServer server = StartWsServer({.log = true});
    WebSocketOpening opening = Open(server);
    HINTERNET ws = opening.webSocket.Get();
    ASSERT_EQ(WinHttpWebSocketShutdown(ws, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(SendText(ws, "after shutdown"), static_cast<DWORD>(ERROR_INVALID_OPERATION));
    EXPECT_EQ(ReceiveMessage(ws).Last(), WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE);
    USHORT status = 0;
    DWORD consumed = 0;
    ASSERT_EQ(WinHttpWebSocketQueryCloseStatus(ws, &status, nullptr, 0, &consumed), ERROR_SUCCESS);
    EXPECT_EQ(status, 1000);
    // The server logs the session's end once the connection is gone.
    opening.webSocket.Close();
    opening.request.Close();
    EXPECT_EQ(NextLine(server, "CLOSED"), "CLOSED 1000");
}

// Messages that the server sends while no receive is pending are dropped by our close handshake
// until the server's close frame: those that were in before the shutdown and those that come
// after it.
TEST(WebSocketClosing, MessagesAfterShutdownAreDroppedUntilTheServersCloseFrame)
{
    TestServer server = StartWsServer();
    for (auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(200)}) {
        SCOPED_TRACE(pause.count());
        WebSocketOpening opening = Open(server);
        HINTERNET ws = opening.webSocket.Get();
        ASSERT_EQ(SendText(ws, "!burst 3"), ERROR_SUCCESS);
        EXPECT_EQ(ReceiveMessage(ws).data, "m0");
        std::this_thread::sleep_for(pause); // the rest of the burst arrives
        ASSERT_EQ(WinHttpWebSocketShutdown(ws, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0),
                  ERROR_SUCCESS);
        ReceivedMessage received = ReceiveMessage(ws);
        ASSERT_EQ(received.error, ERROR_SUCCESS);
        EXPECT_EQ(received.pieces, (std::vector<Piece>{{WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE, 0}}));
    }
}

// The synchronous shutdown returns once its close frame is written: a handle closed right after it,
// with nobody waiting for the server's answer, must not take the frame with it.
TEST(WebSocketClosing, ShutdownThenCloseHandleStillDeliversTheCloseFrame)
{
    for (bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "wss" : "ws");
        TestServer server = StartWsServer({.tls = tls, .log = true});
        OpeningOptions options;
        options.host = tls ? L"localhost" : L"127.0.0.1";
        options.secure = tls;
        int lost = 0;
        for (int round = 0; round < 50; ++round) {
            WebSocketOpening opening = OpenWebSocket(server.Port(), options);
            ASSERT_EQ(opening.failedStep, "") << opening.error;
            ASSERT_EQ(WinHttpWebSocketShutdown(opening.webSocket.Get(), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS,
                                               nullptr, 0),
                      ERROR_SUCCESS);
            opening.webSocket.Close();
            opening.request.Close();
            opening.connection.Close();
            std::string line = NextLine(server, "CLOSED");
            if (line != "CLOSED 1000") {
                if (lost < 3)
                    ADD_FAILURE() << line;
                ++lost;
            }
        }
        EXPECT_EQ(lost, 0) << "of 50 sessions";
    }
}

// Closing the handles ends the connection at once, seen by the server, also when no call is under
// way on them: right after a message, and after WinHttpSendRequest with the upgrade's answer
// still unread.
TEST(WebSocketClosing, ClosingIdleHandlesEndsTheConnectionPromptly)
{
    enum class Stage { AfterAMessage, BeforeTheResponse };
    for (bool tls : {false, true}) {
        for (Stage stage : {Stage::AfterAMessage, Stage::BeforeTheResponse}) {
            SCOPED_TRACE(std::string(tls ? "wss " : "ws ") + (stage == Stage::AfterAMessage ? "message" : "response"));
            TestServer server = StartWsServer({.tls = tls, .log = true});
            OpeningOptions options;
            options.host = tls ? L"localhost" : L"127.0.0.1";
            options.secure = tls;
            WebSocketOpening opening;
            if (stage == Stage::AfterAMessage) {
                opening = OpenWebSocket(server.Port(), options);
                ASSERT_EQ(opening.failedStep, "") << opening.error;
                ASSERT_EQ(SendText(opening.webSocket.Get(), "hello"), ERROR_SUCCESS);
                ASSERT_EQ(ReceiveMessage(opening.webSocket.Get()).data, "hello");
            } else {
                opening.session = InternetHandle(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY,
                                                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
                opening.connection = InternetHandle(WinHttpConnect(
                    opening.session.Get(), options.host.c_str(), static_cast<INTERNET_PORT>(server.Port()), 0));
                opening.request = InternetHandle(WinHttpOpenRequest(opening.connection.Get(), L"GET", L"/", nullptr,
                                                                    WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                                                    tls ? WINHTTP_FLAG_SECURE : 0));
                ASSERT_TRUE(WinHttpSetOption(opening.request.Get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0));
                ASSERT_TRUE(WinHttpSendRequest(opening.request.Get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                               WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
            }
            ASSERT_EQ(NextLine(server, "OPEN").rfind("OPEN /", 0), 0u);
            opening.webSocket.Close();
            opening.request.Close();
            EXPECT_EQ(NextLine(server, "CLOSED", std::chrono::seconds(2)).rfind("CLOSED", 0), 0u)
                << "the server still holds the connection";
        }
    }
}

// A blocked call must end promptly, however the network behaves: WinHttpWebSocketClose cancels a
// pending receive (and completes the close handshake), WinHttpCloseHandle ends any blocked call.
TEST(WebSocketClosing, BlockedReceiveEndsWithCancelled)
{
    enum class Ending { WebSocketClose, CloseHandle };
    for (Ending ending : {Ending::WebSocketClose, Ending::CloseHandle}) {
        SCOPED_TRACE(ending == Ending::CloseHandle ? "WinHttpCloseHandle" : "WinHttpWebSocketClose");
        TestServer server = StartWsServer();
        WebSocketOpening opening = Open(server);
        HINTERNET ws = opening.webSocket.Get();
        auto receiving = std::async(std::launch::async, [ws] { return ReceiveMessage(ws).error; });
        ASSERT_EQ(receiving.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        auto start = Clock::now();
        if (ending == Ending::WebSocketClose)
            EXPECT_EQ(WinHttpWebSocketClose(ws, 1000, nullptr, 0), ERROR_SUCCESS);
        else
            opening.webSocket.Close();
        EXPECT_EQ(receiving.get(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    }
}

// A server that reads nothing: a large send stalls in the full TCP buffers. A second send meanwhile
// is refused; closing the handle ends the stalled one.
TEST(WebSocketClosing, StalledSendRefusesASecondAndEndsWhenTheHandleCloses)
{
    TestServer server = StartWsServer();
    WebSocketOpening opening = Open(server, L"/deaf");
    HINTERNET ws = opening.webSocket.Get();
    std::string big(16 << 20, 'x'); // far beyond what the socket buffers on both ends take in
    auto sending = std::async(std::launch::async, [&] { return SendText(ws, big); });
    ASSERT_EQ(sending.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    EXPECT_EQ(SendText(ws, "second"), static_cast<DWORD>(ERROR_INVALID_OPERATION));
    auto start = Clock::now();
    opening.webSocket.Close();
    EXPECT_EQ(sending.get(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
    EXPECT_LT(Clock::now() - start, kSendEndsWithin);
}

TEST(WebSocketClosing, HandlesCloseOnceAndOnlyThroughWinHttp)
{
    TestServer server = StartWsServer();
    WebSocketOpening opening = Open(server);
    HINTERNET ws = opening.webSocket.Get();
    EXPECT_FALSE(CloseHandle(ws)); // not a kernel handle
    ASSERT_TRUE(WinHttpCloseHandle(ws));
    EXPECT_FALSE(WinHttpCloseHandle(ws));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(SendText(ws, "gone"), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
