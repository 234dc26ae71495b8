// Faults under a running client: a connection cut in the middle of a fragmented message, garbage
// instead of frames, a server that keeps the connection open after a close or a failure, one that
// never answers the client's close, and one that accepts the connection but never upgrades. Each
// time the error is reported once, what came before the fault is delivered once and whole, nothing
// broken is delivered, and the worker connects again.
#include "FramesServer.h"
#include "WebSocketClientImpl_win.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace NyxTest;
using namespace std::chrono_literals;
using NyxWeb::WebSocket::Client;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kBefore = Frame(kText, "before");
std::string ConnectionLost()
{
    return ErrorReport(ERROR_WINHTTP_CONNECTION_ERROR);
}

struct Fault {
    std::string name;
    std::vector<std::string> script; // after the "before" message
    std::string error = {};
    std::optional<unsigned> clientClose = std::nullopt; // the client's close frame, when it sends one
};

std::wstring PathOf(const Fault& fault)
{
    std::vector<std::string> pieces{kBefore};
    pieces.insert(pieces.end(), fault.script.begin(), fault.script.end());
    return ScriptPath(fault.name, pieces);
}

// Runs each fault on a client of its own, all at once, and checks the shape they share: the error
// comes `within` the start.
void Inject(const std::vector<Fault>& faults, std::chrono::milliseconds within)
{
    TestServer server = StartFramesServer();
    struct Run {
        ClientEvents events;
        Client client;
    };
    std::vector<std::unique_ptr<Run>> runs;
    auto start = Clock::now();
    for (const Fault& fault : faults) {
        auto run = std::make_unique<Run>();
        Aim(run->client, server.Port(), PathOf(fault));
        run->events.Attach(run->client);
        run->client.Run();
        runs.push_back(std::move(run));
    }
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(faults[i].name);
        Run& run = *runs[i];
        ASSERT_TRUE(run.events.WaitFor("connect", 2, within + 5s))
            << ::testing::PrintToString(run.events.Texts());
        EXPECT_LT(run.events.TimeOf("error", 0) - start, within);
        run.client.Send(L"after");
        ASSERT_TRUE(run.events.WaitFor("recv after"));
        std::vector<std::string> seen = run.events.Texts();
        seen.resize(5);
        EXPECT_EQ(seen, (std::vector<std::string>{"connect", "recv before", faults[i].error, "connect",
                                                  "recv after"}));
    }
    runs.clear(); // closes every client
    ServerLog serverLog(server);
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        ConnectionLog log = serverLog.Connection(PathOf(fault));
        ASSERT_TRUE(log.ended);
        std::vector<SeenFrame> closes = log.Of(kClose);
        if (!fault.clientClose) {
            EXPECT_TRUE(closes.empty());
            continue;
        }
        ASSERT_EQ(closes.size(), 1u);
        EXPECT_EQ(closes[0].CloseCode(), *fault.clientClose);
    }
}

TEST(WebSocketFaults, CutInTheMiddleOfAFragmentedMessage)
{
    // The first fragment is longer than the client's receive buffer, so part of the message was
    // already taken in when the connection goes.
    Inject(
        {{"cut-after-long-fragment",
          {Frame(kText, std::string(1500, 'a'), false), "p100", "x"},
          ConnectionLost()},
         {"cut-inside-a-frame",
          {Frame(kText, "part ", false), Frame(kCont, "of it").substr(0, 4), "p100", "x"},
          ConnectionLost()},
         {"cut-between-pings", {Frame(kText, "a", false), Frame(kPing, "1"), "p100", "x"}, ConnectionLost()}},
        3s);
}

TEST(WebSocketFaults, GarbageInsteadOfFramesFailsTheConnection)
{
    Inject({{"http-text", {"HTTP/1.1 200 OK\r\n\r\n"}, InvalidResponse(), 1002},
            {"all-ones", {std::string(16, '\xFF')}, InvalidResponse(), 1002},
            // A length with its top bit set, which no frame may have: failed as too big (1009).
            {"length-top-bit",
             {std::string("\x81\x7F\x80\x00\x00\x00\x00\x00\x00\x01x", 11)},
             InvalidResponse(),
             1009}},
           3s);
}

// A server that ends neither after the close handshake nor after a failure: the client waits for
// it to end the TCP connection (the server closes first), but only for the platform's close time-out.
TEST(WebSocketFaults, ServerThatKeepsTheConnectionAfterACloseIsLeftAfterTheCloseTimeOut)
{
    Inject({{"close-then-hold", {Frame(kClose, ClosePayload(1001, "going")), "h"}, ClosedByServer(), 1001},
            {"garbage-then-hold", {std::string(16, '\xFF'), "h"}, InvalidResponse(), 1002}},
           13s);
}

TEST(WebSocketFaults, CloseIsBoundedWhenTheServerNeverAnswersIt)
{
    TestServer server = StartFramesServer();
    std::wstring path = ScriptPath("deaf", {kBefore, "h"});
    ClientEvents events;
    Client client;
    Aim(client, server.Port(), path, 200);
    events.Attach(client);
    client.Run();
    ASSERT_TRUE(events.WaitFor("recv before"));
    // Let the worker leave the receive handler and wait for the next message: a Close that finds it
    // between messages does not wait for the server at all.
    std::this_thread::sleep_for(300ms);
    auto start = Clock::now();
    client.Close();
    auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(NyxWeb::WebSocket::ClientImpl::kCloseHandshakeMs) - 100ms);
    EXPECT_LT(took, std::chrono::milliseconds(NyxWeb::WebSocket::ClientImpl::kCloseHandshakeMs) + 1500ms);
    EXPECT_EQ(events.Texts(), (std::vector<std::string>{"connect", "recv before", "close"}));
    ConnectionLog log = ServerLog(server).Connection(path);
    ASSERT_TRUE(log.ended);
    ASSERT_EQ(log.Of(kClose).size(), 1u);
    EXPECT_EQ(log.Of(kClose)[0].CloseCode(), 1000u);

    // A later Run finds the server (an echo session now) and the session works.
    client.Run();
    client.Send(L"again");
    EXPECT_TRUE(events.WaitFor("recv again"));
}

// The upgrade request goes out and no answer ever comes: the attempt times out, and a message sent
// meanwhile waits for the next attempt, which finds a working server.
TEST(WebSocketFaults, UpgradeThatNeverComesTimesOutAndTheWorkerTriesAgain)
{
    TestServer server = StartFramesServer();
    ClientEvents events;
    Client client;
    Aim(client, server.Port(), ScriptPath("silent", {}, "mute"), 200);
    events.Attach(client);
    auto start = Clock::now();
    client.Run();
    std::this_thread::sleep_for(300ms);
    client.Send(L"queued"); // waits (bounded) for the session, then stays queued
    auto timeout = std::chrono::milliseconds(NyxWeb::WebSocket::ClientImpl::kUpgradeTimeoutMs);
    ASSERT_TRUE(events.WaitFor("recv queued", 1, timeout + 10s)) << ::testing::PrintToString(events.Texts());
    EXPECT_EQ(events.Texts(),
              (std::vector<std::string>{ErrorReport(ERROR_WINHTTP_TIMEOUT), "connect", "recv queued"}));
    EXPECT_GE(events.TimeOf("error", 0) - start, timeout - 100ms);
    EXPECT_LT(events.TimeOf("error", 0) - start, timeout + 2s);
}

} // namespace
