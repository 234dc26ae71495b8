// Losing the session and getting it back: close frames, dropped connections, unreachable servers,
// TLS chosen by port 443, and bounded waits in Close and Send.
#include "WsServers.h"
#include "ClientEvents.h"

#include <gtest/gtest.h>

#include <winhttp.h>

using namespace NyxTest;
using namespace std::chrono_literals;
using NyxWeb::WebSocket::Client;
using Clock = std::chrono::steady_clock;

namespace {

// Every test here calls this before Run, so the first attempt already uses these values. The port
// goes through unchecked, which is what lets one test hand over 0 and -1.
void Aim(Client& client, int port, const wchar_t* path = L"/", int pauseMs = 200)
{
    client.SetHost(L"127.0.0.1");
    client.SetPort(port);
    client.SetPath(path);
    client.SetReconnectionTimeout(pauseMs);
}

TEST(WebSocketReconnection, LostSessionsAreReportedAndComeBackAfterThePause)
{
    struct Case {
        const wchar_t* command;
        DWORD error;
    };
    const Case cases[] = {
        {L"!close 4000 bye", ERROR_SUCCESS},
        {L"!drop", ERROR_WINHTTP_CONNECTION_ERROR},
    };
    // Each case gets its own server, client and event log, so the positions used below count from
    // the start of that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TestServer server = StartWsServer();
        ClientEvents events;
        Client client;
        Aim(client, server.Port(), L"/", 400);
        events.Attach(client);
        client.Run();
        ASSERT_TRUE(events.WaitFor("connect"));
        client.Send(c.command);
        // A second connect means the session came back. By then the log reads connect, error,
        // connect, so entry 1 must be the report of the loss.
        ASSERT_TRUE(events.WaitFor("connect", 2));
        EXPECT_EQ(events.Texts()[1], ErrorReport(c.error));
        // TimeOf counts from 0, so this runs from the first error to the second connect. The pause
        // is 400 ms and the bound leaves 50 ms of slack.
        EXPECT_GE(events.TimeOf("connect", 1) - events.TimeOf("error", 0), 350ms);
        client.Send(L"back");
        EXPECT_TRUE(events.WaitFor("recv back"));
    }
}

// Each attempt's error is reported before its pause begins, so errors are never closer together
// than the pause, however slowly the machine runs.
TEST(WebSocketReconnection, UnreachableServerGivesOneErrorPerAttemptAndOneAttemptPerPause)
{
    RefusingPort refusing;
    ClientEvents events;
    Client client;
    Aim(client, refusing.Port(), L"/", 200);
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("error", 4));
    client.Close();
    // The log is read after Close, whose "close" must be the last entry. With that removed,
    // whatever is left has to be an error report.
    std::vector<std::string> texts = events.Texts();
    EXPECT_EQ(texts.back(), "close");
    texts.pop_back();
    for (const std::string& text : texts)
        EXPECT_EQ(text, ErrorReport(ERROR_WINHTTP_CANNOT_CONNECT));
    for (size_t i = 1; i < texts.size(); ++i)
        EXPECT_GE(events.TimeOf("error", i) - events.TimeOf("error", i - 1), 200ms) << i;
}

TEST(WebSocketReconnection, PortsThatAreNoPortNumberFailEachAttempt)
{
    // Cut to 16 bits, 65616 would become 80 and -1 would become 65535, both usable ports, and
    // WinHTTP takes 0 as the default port. The invalid parameter error shows that none of these
    // was tried instead.
    for (int port : {0, 65536 + 80, -1}) {
        ClientEvents events;
        Client client;
        Aim(client, port, L"/", 50);
        events.Attach(client);
        client.Run();
        ASSERT_TRUE(events.WaitFor("error", 2)) << port;
        EXPECT_EQ(events.Texts()[0], ErrorReport(ERROR_INVALID_PARAMETER)) << port;
    }
}

// The port alone chooses TLS: 443 means wss. Binding 443 needs privileges the machine may not give.
TEST(WebSocketReconnection, Port443IsSecure)
{
    // Declared outside the try block so that the server outlives it and serves the rest of the
    // test.
    std::unique_ptr<TestServer> server;
    try {
        server = std::make_unique<TestServer>(StartWsServer({.tls = true, .port = 443}));
    } catch (const std::exception& e) {
        GTEST_SKIP() << "no wss server on port 443: " << e.what();
    }
    ClientEvents events;
    Client client;
    Aim(client, 443);
    events.Attach(client);
    client.Run();
    // Sent without waiting for the connect, so the message may have to wait until the session is
    // open.
    client.Send(L"secure");
    ASSERT_TRUE(events.WaitFor("recv secure"));
    EXPECT_EQ(events.Count("error"), 0u);
}

// Close returns within one pause and a bounded close handshake, whatever the server does.
TEST(WebSocketReconnection, CloseIsBoundedWhateverTheServerDoes)
{
    // Two servers, because stopping one for the vanished case must leave the other running.
    TestServer deaf = StartWsServer();
    TestServer vanishing = StartWsServer();
    SilentListener silent;
    RefusingPort refusing;
    struct Case {
        const char* what;
        int port;
        const wchar_t* path;
        int pauseMs;
    };
    const Case cases[] = {
        {"never accepts the upgrade", silent.Port(), L"/", 200},
        {"never answers the close", deaf.Port(), L"/deaf", 200},
        {"vanished", vanishing.Port(), L"/", 200},
        {"between attempts of a long pause", refusing.Port(), L"/", 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClientEvents events;
        Client client;
        Aim(client, c.port, c.path, c.pauseMs);
        events.Attach(client);
        client.Run();
        // Gives each client time to reach its case's situation: an unanswered upgrade, an open
        // session, or the pause after a refused attempt.
        std::this_thread::sleep_for(300ms);
        if (c.port == vanishing.Port())
            vanishing.Stop();
        auto start = Clock::now();
        client.Close();
        // The remainder drops the long pause from the bound: 200 % 60000 allows 5700 ms, while
        // 60000 % 60000 is 0 and allows 5500 ms. Close must therefore cut the minute's pause
        // short.
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(c.pauseMs % 60000) + 5500ms);
        EXPECT_EQ(events.Texts().back(), "close");
    }
}

TEST(WebSocketReconnection, SendWaitsBoundedlyAndTheMessageWaitsForTheServer)
{
    // The port is chosen before a server exists on it, so the client's first attempts find nobody
    // there and the late server can still be started where the client is looking.
    int port = FreePort();
    ClientEvents events;
    Client client;
    Aim(client, port, L"/", 100);
    events.Attach(client);
    client.Run();
    auto start = Clock::now();
    client.Send(L"patient");
    EXPECT_LT(Clock::now() - start, 5500ms);
    TestServer late = StartWsServer({.port = port});
    // Nothing is sent again after the server starts, so this echo can only come from the message
    // queued earlier.
    EXPECT_TRUE(events.WaitFor("recv patient"));
}

} // namespace
