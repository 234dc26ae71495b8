// Handlers that call back into their own client: every handler kind, with every call a handler may
// make, in every state of the client that the handler can run in. Each case must finish within a
// bound (a hang ends the test process with the case's name), and where the call has an effect that
// shows, the effect is there.
#include "WsServers.h"
#include "ClientEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>

using namespace NyxTest;
using NyxWeb::WebSocket::Client;

namespace {

enum class Handler { Connect, Receive, Error, Close };
enum class Call { Run, Close, Send, AddHandshakeHeader, SetReconnectionTimeout };
// Where the client is when the handler runs. Closing: inside Close (the error handler's report of
// the orderly close) or inside destruction (the close handler).
enum class State { NeverRun, Running, Closing, Closed };

const char* Name(Handler handler)
{
    static const char* names[] = {"connect", "receive", "error", "close"};
    return names[static_cast<int>(handler)];
}
const char* Name(Call call)
{
    static const char* names[] = {"Run", "Close", "Send", "AddHandshakeHeader", "SetReconnectionTimeout"};
    return names[static_cast<int>(call)];
}
const char* Name(State state)
{
    static const char* names[] = {"never run", "running", "closing", "closed"};
    return names[static_cast<int>(state)];
}

// The handler states the client can be in when each handler runs.
struct Occasion {
    Handler handler;
    State state;
};
constexpr Occasion kOccasions[] = {
    {Handler::Connect, State::Running}, {Handler::Receive, State::Running}, {Handler::Error, State::Running},
    {Handler::Error, State::Closing},   {Handler::Close, State::NeverRun},  {Handler::Close, State::Closing},
    {Handler::Close, State::Closed},
};
constexpr Call kCalls[] = {Call::Run, Call::Close, Call::Send, Call::AddHandshakeHeader,
                           Call::SetReconnectionTimeout};

// What must show after the handler's call has returned: `count` events starting with `prefix`.
struct Effect {
    std::string prefix;
    size_t count;
};

std::optional<Effect> ExpectedEffect(Occasion occasion, Call call)
{
    if (call == Call::Send && occasion.state == State::Running)
        return Effect{"recv from handler", 1}; // at once, or after the reconnect that follows a drop
    if (call == Call::Run && occasion.handler == Handler::Close && occasion.state == State::NeverRun)
        return Effect{"connect", 1}; // a close handler starts the client
    if (call == Call::Run && occasion.handler == Handler::Close && occasion.state == State::Closed)
        return Effect{"connect", 2}; // and starts it again
    return std::nullopt;
}

constexpr auto kCaseBound = std::chrono::seconds(25);

class WebSocketHandlerCalls : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { server = std::make_unique<TestServer>(StartWsServer()); }
    static void TearDownTestSuite() { server.reset(); }

    // One case, start to end: the client is closed and destroyed inside it too.
    static void RunCase(Occasion occasion, Call call)
    {
        ClientEvents events;
        auto client = std::make_unique<Client>();
        client->SetHost(L"127.0.0.1");
        client->SetPort(server->Port());
        client->SetReconnectionTimeout(50);
        events.Attach(*client);
        std::atomic<bool> called{false};
        auto callOnce = [&, target = client.get()] {
            if (called.exchange(true))
                return;
            MakeCall(*target, call);
            events.Add("called");
        };
        Install(*client, events, occasion.handler, callOnce);

        Drive(client, events, occasion);
        ASSERT_TRUE(events.WaitFor("called")) << "the handler did not run";
        if (std::optional<Effect> effect = ExpectedEffect(occasion, call)) {
            EXPECT_TRUE(events.WaitFor(effect->prefix, effect->count))
                << "no " << effect->prefix << " in " << ::testing::PrintToString(events.Texts());
        }
        if (client) {
            client->Close();
            client.reset();
        }
    }

    static void MakeCall(Client& client, Call call)
    {
        switch (call) {
        case Call::Run:
            return client.Run();
        case Call::Close:
            return client.Close();
        case Call::Send:
            return client.Send(L"from handler");
        case Call::AddHandshakeHeader:
            return client.AddHandshakeHeader(L"X-From-Handler", L"1");
        case Call::SetReconnectionTimeout:
            return client.SetReconnectionTimeout(60);
        }
    }

    // The handler under test does its call (once) after logging as the others do.
    template <class CallOnce>
    static void Install(Client& client, ClientEvents& events, Handler handler, CallOnce callOnce)
    {
        switch (handler) {
        case Handler::Connect:
            return client.SetOnConnectHandler([&events, callOnce] {
                events.Add("connect");
                callOnce();
            });
        case Handler::Receive:
            return client.SetOnRecvHandler(
                [&events, callOnce](const NyxWeb::WebSocket::IWebSocketMessage& message) {
                    std::string text = Utf8(message.GetData());
                    events.Add("recv " + text);
                    if (text == "trigger")
                        callOnce();
                });
        case Handler::Error:
            return client.SetOnErrorHandler([&events, callOnce](const NyxStringT<wchar_t>& text) {
                events.Add("error " + Utf8(text));
                callOnce();
            });
        case Handler::Close:
            return client.SetOnCloseHandler([&events, callOnce] {
                events.Add("close");
                callOnce();
            });
        }
    }

    // Brings the client to where the handler runs in the occasion's state.
    static void Drive(std::unique_ptr<Client>& client, ClientEvents& events, Occasion occasion)
    {
        switch (occasion.state) {
        case State::NeverRun:
            return client->Close();
        case State::Running:
            client->Run();
            ASSERT_TRUE(events.WaitFor("connect"));
            if (occasion.handler == Handler::Receive)
                client->Send(L"trigger");
            if (occasion.handler == Handler::Error)
                client->Send(L"!drop"); // the server cuts the connection
            return;
        case State::Closing:
        case State::Closed:
            client->Run();
            ASSERT_TRUE(events.WaitFor("connect"));
            // The close handler's closing occasion is destruction; the error handler's is the
            // report of the orderly close.
            if (occasion.state == State::Closing && occasion.handler == Handler::Close)
                client.reset();
            else
                client->Close();
            return;
        }
    }

    static inline std::unique_ptr<TestServer> server;
};

TEST_F(WebSocketHandlerCalls, EveryHandlerMayCallAnyOperationInEveryStateAndAllEndsInBoundedTime)
{
    for (Occasion occasion : kOccasions) {
        for (Call call : kCalls) {
            std::string name = std::string(Name(occasion.handler)) + " handler calls " + Name(call) +
                               " while " + Name(occasion.state);
            SCOPED_TRACE(name);
            auto done = std::async(std::launch::async, [&] { RunCase(occasion, call); });
            if (done.wait_for(kCaseBound) != std::future_status::ready) {
                std::fprintf(stderr, "hangs: %s\n", name.c_str());
                server.reset(); // the exit below runs no destructors
                std::_Exit(1);  // the stuck threads cannot be ended; the process must not wait on them
            }
            done.get();
        }
    }
}

} // namespace
