// What WinHttpWebSocketReceive reports when the server breaks the protocol or will not end the
// connection: ERROR_WINHTTP_INVALID_SERVER_RESPONSE for invalid data (as the platform documents),
// and the close buffer with the server's status once its close frame came, even when the server
// then keeps the TCP connection open (after the close time-out) and whoever began the close.
#include "FramesServer.h"

#include <gtest/gtest.h>

#include <winhttp.h>

#include <future>
#include <set>

using namespace NyxTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Handles {
    HINTERNET session = nullptr, connection = nullptr, request = nullptr, webSocket = nullptr;
    ~Handles()
    {
        for (HINTERNET handle : {webSocket, request, connection, session})
            if (handle)
                WinHttpCloseHandle(handle);
    }
};

bool Upgrade(Handles& h, int port, const std::wstring& path)
{
    h.session =
        WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
    h.connection =
        h.session ? WinHttpConnect(h.session, L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0) : nullptr;
    h.request = h.connection ? WinHttpOpenRequest(h.connection, L"GET", path.c_str(), nullptr,
                                                  WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                             : nullptr;
    if (!h.request || !WinHttpSetOption(h.request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
        !WinHttpSendRequest(h.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(h.request, nullptr))
        return false;
    h.webSocket = WinHttpWebSocketCompleteUpgrade(h.request, 0);
    return h.webSocket != nullptr;
}

struct Outcome {
    DWORD error = ERROR_SUCCESS;
    DWORD type = 99;
    USHORT status = 0;
    std::string reason;
    Clock::duration took{};
};

// Receives (after a shutdown of our own, when asked) until an error or the close buffer.
Outcome Receive(int port, const std::wstring& path, bool shutdownFirst)
{
    Outcome outcome;
    Handles h;
    if (!Upgrade(h, port, path)) {
        outcome.error = GetLastError();
        return outcome;
    }
    auto start = Clock::now();
    if (shutdownFirst)
        WinHttpWebSocketShutdown(h.webSocket, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    char buffer[256];
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type;
    do {
        outcome.error = WinHttpWebSocketReceive(h.webSocket, buffer, sizeof buffer, &read, &type);
    } while (outcome.error == ERROR_SUCCESS && type != WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE);
    outcome.took = Clock::now() - start;
    if (outcome.error != ERROR_SUCCESS)
        return outcome;
    outcome.type = type;
    DWORD length = 0;
    char reason[WINHTTP_WEB_SOCKET_MAX_CLOSE_REASON_LENGTH];
    if (WinHttpWebSocketQueryCloseStatus(h.webSocket, &outcome.status, reason, sizeof reason, &length) ==
        ERROR_SUCCESS)
        outcome.reason.assign(reason, length);
    return outcome;
}

TEST(WinHttpWebSocketFaults, ReceiveReportsInvalidDataAndClosesThatTheServerDoesNotEnd)
{
    TestServer server = StartFramesServer();
    struct Case {
        std::string name;
        std::vector<std::string> script;
        bool shutdownFirst;
        DWORD error;
        USHORT status; // of the close buffer, when no error
        std::string reason;
        std::chrono::milliseconds within;
    };
    const std::string hello = Frame(kText, "hello");
    const Case cases[] = {
        {"close-5000",
         {hello, Frame(kClose, ClosePayload(5000, "no"))},
         false,
         ERROR_WINHTTP_INVALID_SERVER_RESPONSE,
         0,
         "",
         2s},
        {"bad-opcode", {hello, Frame(3, "x")}, false, ERROR_WINHTTP_INVALID_SERVER_RESPONSE, 0, "", 2s},
        {"bad-utf8", {hello, Frame(kText, "\xFF")}, false, ERROR_WINHTTP_INVALID_SERVER_RESPONSE, 0, "", 2s},
        {"cut", {hello, Frame(kText, "par", false), "x"}, false, ERROR_WINHTTP_CONNECTION_ERROR, 0, "", 2s},
        // The server's close frame comes, but it keeps the TCP connection: the receive reports the
        // close once the close time-out is over.
        {"close-then-hold",
         {hello, Frame(kClose, ClosePayload(4001, "going")), "h"},
         false,
         ERROR_SUCCESS,
         4001,
         "going",
         12s},
        {"answer-then-hold",
         {hello, "r", Frame(kClose, ClosePayload(1000, "ok")), "h"},
         true,
         ERROR_SUCCESS,
         1000,
         "ok",
         12s},
    };
    std::vector<std::future<Outcome>> outcomes;
    for (const Case& c : cases)
        outcomes.push_back(std::async(std::launch::async, Receive, server.Port(),
                                      ScriptPath("w-" + c.name, c.script), c.shutdownFirst));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Outcome outcome = outcomes[i].get();
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_LT(outcome.took, c.within);
        if (c.error != ERROR_SUCCESS)
            continue;
        EXPECT_EQ(outcome.type, static_cast<DWORD>(WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE));
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

// RFC 6455 wants masks and keys that the server cannot predict: taken from the system's secure source.
// Masks are 32 bits, so among 10^4 of them chance alone gives a repeated pair in about one run of 86
// (n^2 / 2^33); three or more repeats would take chance about once in 4 million runs, while a source
// that cycles or sticks repeats far more. Handshake keys are 128 bits: none may repeat.
TEST(WinHttpWebSocketRandomness, MasksAndHandshakeKeysDoNotRepeat)
{
    constexpr size_t kKeys = 1000;
    constexpr size_t kMasks = 10000;
    TestServer server("ws_frames_server.py", {"--randomness"});
    // Read while the client works: the lines would fill the server's pipe and stall it.
    auto logged = std::async(std::launch::async, [&server] {
        std::vector<std::string> keys, masks;
        while (keys.size() < kKeys || masks.size() < kMasks) {
            std::string line = server.ReadLine(20s);
            if (line.empty())
                break;
            std::string what = line.substr(line.rfind(' ') + 1);
            if (line.rfind("KEY ", 0) == 0)
                keys.push_back(what);
            else if (line.rfind("MASK ", 0) == 0)
                masks.push_back(what);
        }
        return std::pair(keys, masks);
    });
    for (size_t i = 1; i < kKeys; ++i) {
        Handles h;
        ASSERT_TRUE(Upgrade(h, server.Port(), L"/")) << i;
    }
    Handles h;
    ASSERT_TRUE(Upgrade(h, server.Port(), L"/"));
    for (size_t i = 0; i < kMasks; ++i)
        ASSERT_EQ(
            WinHttpWebSocketSend(h.webSocket, WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE, nullptr, 0),
            static_cast<DWORD>(ERROR_SUCCESS));
    auto [keys, masks] = logged.get();
    ASSERT_EQ(keys.size(), kKeys);
    ASSERT_EQ(masks.size(), kMasks);
    EXPECT_EQ(std::set(keys.begin(), keys.end()).size(), kKeys) << "a handshake key came twice";
    EXPECT_GE(std::set(masks.begin(), masks.end()).size(), kMasks - 2) << "masks repeat more than chance";
    EXPECT_EQ(keys[0].size(), 24u) << keys[0]; // 16 bytes in base64
}

} // namespace
