// Failures and timings of WinHTTP calls that no server can bring about on demand, injected in place
// of the platform's functions (SendChannel.h, HeaderRefusals.h): no message is lost to a failed send,
// a close frame never starts beside a send, and an attempt whose headers are refused is retried with
// them.
#include "ClientEvents.h"
#include "HeaderRefusals.h"
#include "SendChannel.h"
#include "WsServers.h"

#include <gtest/gtest.h>

using namespace NyxTest;
using NyxWeb::WebSocket::Client;

namespace {

void Aim(Client& client, int port, const wchar_t* path)
{
    client.SetHost(L"127.0.0.1");
    client.SetPort(port);
    client.SetPath(path);
    client.SetReconnectionTimeout(200);
}

TEST(WebSocketPlatformFailures, FailedSendsGoBackToTheFrontInOrder)
{
    TestServer server = StartWsServer();
    ClientEvents events;
    Client client;
    Aim(client, server.Port(), L"/");
    events.Attach(client);
    client.Send(L"a");
    client.Send(L"b");
    client.Send(L"c");
    FailComingSends({2}); // the connect's flush: "a" goes, "b" fails and takes "c" back with it
    client.Run();
    ASSERT_TRUE(events.WaitFor("recv a"));
    FailComingSends({1}); // "b", "c", "d" go back once more
    client.Send(L"d");
    FailComingSends({});
    client.Send(L"e");
    ASSERT_TRUE(events.WaitFor("recv", 5));
    EXPECT_EQ(events.Texts(),
              (std::vector<std::string>{"connect", "recv a", "recv b", "recv c", "recv d", "recv e"}));
}

// The caller's own send is still in its call (its thread paused right after writing) when the echo
// reaches a handler that closes the client: the close frame waits for that send to return.
TEST(WebSocketPlatformFailures, ACloseFrameWaitsForTheSendUnderWay)
{
    TestServer server = StartWsServer();
    ClientEvents events;
    Client client;
    Aim(client, server.Port(), L"/");
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("connect"));
    client.SetOnRecvHandler([&](const NyxWeb::WebSocket::IWebSocketMessage&) {
        events.Add("recv");
        client.Close();
    });
    HoldComingSends(std::chrono::milliseconds(300));
    client.Send(L"stop here");
    HoldComingSends(std::chrono::milliseconds(0));
    ASSERT_TRUE(events.WaitFor("close"));
    EXPECT_EQ(ShutdownsBesideASend(), 0);
    EXPECT_EQ(events.Count("error"), 0u);
}

TEST(WebSocketPlatformFailures, AnAttemptWhoseHeadersThePlatformRefusesFailsAndTheNextOneCarriesThem)
{
    TestServer server = StartWsServer({.log = true});
    ClientEvents events;
    Client client; // after the events: it is closed (and calls its handlers) first
    client.AddHandshakeHeader(L"Authorization", L"Bearer t0ken");
    RefuseComingHeaderBlocks(1);
    Aim(client, server.Port(), L"/headers");
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("connect"));
    std::vector<std::string> texts = events.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], ErrorReport(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(texts[1], "connect");
    std::string open = NextLine(server, "OPEN /headers");
    EXPECT_NE(open.find(R"(["authorization", "Bearer t0ken"])"), std::string::npos)
        << "the first request the server sees carries the header: " << open;
}

} // namespace
