// The WebSocket client against a python3-websockets server: what reaches the handlers, what goes
// out and in which order, and the handshake as the server sees it.
#include "WsServers.h"
#include "ClientEvents.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace NyxTest;
using NyxWeb::WebSocket::Client;

namespace {

// Gives each test a fresh logging server, event log and client. Tests prepare headers or queued
// messages on the client, call Start to open the session, then compare the event log with what the
// server logged. Start attaches the log's handlers, so a test that wants its own sets them after
// Start or does without it.
class WebSocketSession : public ::testing::Test {
  protected:
    void Start(const std::wstring& path = L"/", bool receive = true)
    {
        client.SetHost(L"127.0.0.1");
        client.SetPort(server.Port());
        client.SetPath(path.c_str());
        client.SetReconnectionTimeout(200);
        events.Attach(client, receive);
        client.Run();
        ASSERT_TRUE(events.WaitFor("connect"));
    }

    // The log option makes the server write the OPEN and CLOSED lines that the tests read with
    // NextLine.
    TestServer server = StartWsServer({.log = true});
    ClientEvents events;
    Client client; // after the events: it is closed (and calls its handlers) first
};

TEST_F(WebSocketSession, OnlyWholeNonEmptyTextReachesTheReceiveHandler)
{
    Start();
    // One character of two UTF-8 bytes and one of three, so the echo checks the conversion in both
    // directions.
    client.Send(L"h\u00e9llo \u20ac");
    client.Send(L"!fragments 5000 5");
    client.Send(L"!binary 3000");
    client.Send(L"!empty");
    // The answer m0 marks the end: messages arrive in order, so once it is logged the binary and
    // empty ones have been dealt with, and no sleep is needed.
    client.Send(L"!burst 1");
    ASSERT_TRUE(events.WaitFor("recv m0"));
    std::vector<std::string> received;
    for (const std::string& text : events.Texts())
        if (text.rfind("recv ", 0) == 0)
            received.push_back(text.substr(5));
    // Five commands give three events: the echo, the joined fragments and m0.
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0], "h\xC3\xA9llo \xE2\x82\xAC");
    ASSERT_EQ(received[1].size(), 5000u) << "the fragments come as one message";
    // The expected end fits a repeat of a to z then 0 to 9, 36 characters: offset 4990 is 138 * 36
    // + 22, a w, and the last offset, 4999, is 138 * 36 + 31, a 5.
    EXPECT_EQ(received[1].substr(4990), "wxyz012345"); // the server's repeating alphabet, cut to 5000
    EXPECT_EQ(received[2], "m0");
    EXPECT_EQ(events.Count("error"), 0u);
}

TEST_F(WebSocketSession, WithoutAReceiveHandlerMessagesAreDroppedAndTheSessionGoesOn)
{
    Start(L"/", false);
    client.Send(L"nobody hears this");
    client.Send(L"!stats"); // answered after the echo above, so both were read and dropped
    // Dropped messages leave no event to wait for. Without this time, the two answers could arrive
    // after the handler is attached and be counted below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    events.Attach(client);
    client.Send(L"heard");
    ASSERT_TRUE(events.WaitFor("recv heard"));
    EXPECT_EQ(events.Count("recv"), 1u);
    // Still one connect, so "heard" travelled over the first session and not over a new one.
    EXPECT_EQ(events.Count("connect"), 1u);
    EXPECT_EQ(events.Count("error"), 0u);
}

TEST_F(WebSocketSession, QueuedMessagesGoOutInOrderAfterTheConnectHandler)
{
    // Queued before the client has a host, a port or a running worker; Start supplies them.
    client.Send(L"one");
    client.Send(L"two");
    client.Send(L"three");
    Start();
    ASSERT_TRUE(events.WaitFor("recv", 3));
    std::vector<std::string> texts = events.Texts();
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4),
              (std::vector<std::string>{"connect", "recv one", "recv two", "recv three"}));
}

TEST_F(WebSocketSession, HandlersMaySend)
{
    // The connect handler's message waits for the flush right after it; a receive handler's goes
    // out at once from the worker.
    client.SetOnConnectHandler([this] {
        // The message is sent before "connect" is logged, yet its echo must come second in the
        // log, because it leaves only once this handler has returned.
        client.Send(L"from connect");
        events.Add("connect");
    });
    client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& message) {
        std::string text = Utf8(message.GetData());
        events.Add("recv " + text);
        // Without this condition the echo of "from receive" would trigger another send, and so on
        // without end.
        if (text == "from connect")
            client.Send(L"from receive");
    });
    // Start is not used here, since attaching the log's handlers would replace the two set above.
    client.SetHost(L"127.0.0.1");
    client.SetPort(server.Port());
    client.Run();
    ASSERT_TRUE(events.WaitFor("recv from receive"));
    EXPECT_EQ(events.Texts(),
              (std::vector<std::string>{"connect", "recv from connect", "recv from receive"}));
}

// A handler that closes its client stops it (the worker cannot join itself), and the next Run
// starts a fresh session.
TEST_F(WebSocketSession, HandlerThatClosesItsClientStopsTheSession)
{
    Start();
    // Only the receive handler is replaced; the close handler from Start stays and logs the
    // "close" awaited below.
    client.SetOnRecvHandler([this](const NyxWeb::WebSocket::IWebSocketMessage& message) {
        events.Add("recv " + Utf8(message.GetData()));
        client.Close();
    });
    client.Send(L"stop here");
    ASSERT_TRUE(events.WaitFor("close"));
    // Puts the logging receive handler back; otherwise the echo of "again" would close the client
    // once more.
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("connect", 2));
    client.Send(L"again");
    EXPECT_TRUE(events.WaitFor("recv again"));
}

TEST_F(WebSocketSession, HandshakeHeadersGoOutLowerCasedInNameOrder)
{
    // Added first but expected last, which tells name order from the order of adding.
    client.AddHandshakeHeader(L"X-Zeta", L"first");
    client.AddHandshakeHeader(L"Authorization", L"Bearer t0ken");
    client.AddHandshakeHeader(L"x-zeta", L"second"); // the same header: the value is replaced
    // A header without a name is left out, while one with an empty value is still sent.
    client.AddHandshakeHeader(L"", L"ignored");
    client.AddHandshakeHeader(L"X-Empty", L"");
    Start(L"/headers");
    std::string open = NextLine(server, "OPEN /headers");
    size_t authorization = open.find(R"(["authorization", "Bearer t0ken"])");
    size_t empty = open.find(R"(["x-empty", ""])");
    size_t zeta = open.find(R"(["x-zeta", "second"])");
    EXPECT_NE(authorization, std::string::npos) << open;
    EXPECT_LT(authorization, empty) << open;
    EXPECT_LT(empty, zeta) << open;
    EXPECT_EQ(open.find("first"), std::string::npos) << open;
    EXPECT_EQ(open.find("ignored"), std::string::npos) << open;
}

TEST_F(WebSocketSession, HeadersThatWouldAddLinesAreRefusedAndReportedAndTheOthersStillGoOut)
{
    struct Refused {
        std::wstring name;
        std::wstring value;
        std::string report;
    };
    const std::string badValue = "error Handshake header refused: the value of ";
    const std::string badName = "error Handshake header refused: its name is no HTTP token.";
    // The NUL case gives its length explicitly, because a string built from the pointer alone
    // would end at the NUL and the value would look valid.
    const Refused cases[] = {
        {L"X-Crlf", L"v\r\nInjected-Crlf: 1", badValue + "X-Crlf holds a CR, LF or NUL character."},
        {L"X-Lf", L"v\nInjected-Lf: 1", badValue + "X-Lf holds a CR, LF or NUL character."},
        {L"X-Cr", L"v\rInjected-Cr: 1", badValue + "X-Cr holds a CR, LF or NUL character."},
        {L"X-Nul", std::wstring(L"v\0Injected-Nul: 1", 18),
         badValue + "X-Nul holds a CR, LF or NUL character."},
        {L"X-Name\r\nInjected-Name", L"1", badName},
        {L"X Space", L"1", badName},
        {L"X:Colon", L"1", badName},
        {L"X-\u00e9", L"1", badName},
    };
    // Attached before Start because refusals are reported through the error handler while the
    // client is not yet running.
    events.Attach(client);
    client.AddHandshakeHeader(L"Authorization", L"Bearer t0ken");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    for (const Refused& refused : cases) {
        SCOPED_TRACE(Utf8(refused.name.c_str()));
        size_t reports = events.Count("error");
        client.AddHandshakeHeader(refused.name.c_str(), NyxStringT<wchar_t>(refused.value));
        // Read straight after the call, before anything else can overwrite the thread's last
        // error.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        ASSERT_EQ(events.Count("error"), reports + 1) << "reported at once, on the calling thread";
        EXPECT_EQ(events.Texts().back(), refused.report);
    }
    // The name holds all the punctuation that an HTTP token may contain, so a check that refuses
    // too much fails here.
    client.AddHandshakeHeader(L"X-Token!#$%&'*+-.^_`|~", L"odd but valid");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    Start(L"/headers");
    std::string open = NextLine(server, "OPEN /headers");
    EXPECT_NE(open.find(R"(["authorization", "Bearer t0ken"])"), std::string::npos) << open;
    EXPECT_NE(open.find(R"(["x-token!#$%&'*+-.^_`|~", "odd but valid"])"), std::string::npos) << open;
    // Leaving out the first letter matches both "Injected" and its lower-cased form.
    EXPECT_EQ(open.find("njected"), std::string::npos) << open;
    EXPECT_EQ(open.find("x-crlf"), std::string::npos) << open;
}

TEST_F(WebSocketSession, OrderlyCloseReportsSuccessOnceThenCallsTheCloseHandler)
{
    Start();
    client.Close();
    // Read without waiting: both the report and the close handler must have run by the time Close
    // returns.
    std::vector<std::string> texts = events.Texts();
    EXPECT_EQ(texts,
              (std::vector<std::string>{"connect", ErrorReport(ERROR_SUCCESS), "close"}));
    EXPECT_EQ(NextLine(server, "CLOSED"), "CLOSED 1000");
}

TEST_F(WebSocketSession, RunTwiceKeepsOneSessionAndRunAfterCloseStartsAFreshOne)
{
    Start();
    client.Run();
    client.Send(L"!stats");
    ASSERT_TRUE(events.WaitFor("recv 0 0"));
    client.Close();
    // Sent while the client is closed, so it has to stay queued until the next Run opens a
    // session.
    client.Send(L"kept for the next session");
    client.Run();
    ASSERT_TRUE(events.WaitFor("recv kept for the next session"));
    EXPECT_EQ(events.Count("connect"), 2u);
    // Only the explicit Close counts here; the client's destruction comes after the test body.
    EXPECT_EQ(events.Count("close"), 1u);
    EXPECT_NE(NextLine(server, "OPEN"), "");
    EXPECT_NE(NextLine(server, "OPEN"), "");
    // The two reads above took the lines of both sessions. A third line would mean that the
    // repeated Run opened a session of its own; the short wait returns an empty string when none
    // comes.
    EXPECT_EQ(NextLine(server, "OPEN", std::chrono::milliseconds(300)), "")
        << "one session per Run that started one";
}

} // namespace
