// ws: a WebSocket session from the terminal. Lines from standard input are sent as text messages;
// received messages go to standard output, one per line; connects, errors and the close are told
// on standard error. End of input or Ctrl-C closes the session cleanly.
#include "CommandLine.h"
#include "Output.h"
#include "Terminal.h"
#include "ToolHost.h"
#include "TrustStore.h"

#include <NyxUrl.h>
#include <WebSocketClientProvider.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

namespace NyxTool {

namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int)
{
    interrupted = 1;
}

// What the session went through, as the handlers tell it (on the worker thread) and the main
// thread reads it. Guarded by `lock`.
struct Session {
    std::mutex lock;
    std::condition_variable changed;
    size_t received = 0;
    bool connected = false; // a connection is up now
    bool everConnected = false;
    bool closing = false;       // our own Close is under way
    bool closeAnswered = false; // the server's side of the close came while we closed
    bool closed = false;
    size_t sentUnconfirmed = 0; // sent since the last connect; a close the server answers confirms them
    std::string lastError;

    void Received(const NyxWeb::WebSocket::IWebSocketMessage& message)
    {
        std::string text = Utf8(message.GetData());
        std::lock_guard<std::mutex> guard(lock);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ++received;
        changed.notify_all();
    }

    // Until the first attempt connects or fails, Ctrl-C, or the time-out; whether it connected. As
    // with curl, a first attempt that fails ends the command: the reconnecting is for sessions that
    // were up.
    bool WaitForConnect(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> guard(lock);
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!everConnected && lastError.empty() && !interrupted &&
               std::chrono::steady_clock::now() < deadline)
            changed.wait_for(guard, std::chrono::milliseconds(100));
        return everConnected;
    }

    // After the last line: wait for answers while they keep coming, so that a piped session sees
    // its replies before it closes.
    void Linger(size_t sent)
    {
        using namespace std::chrono;
        auto deadline = steady_clock::now() + seconds(5);
        std::unique_lock<std::mutex> guard(lock);
        if (!connected)
            return;
        for (size_t seen = received; steady_clock::now() < deadline && !interrupted; seen = received) {
            bool more = changed.wait_for(guard, milliseconds(received < sent ? 1000 : 300),
                                         [&] { return received != seen; });
            if (!more && received >= sent)
                break;
        }
    }
};

// Lines of piped input that will not be sent (counted up to a bound, so that an endless pipe ends).
std::string CountUnsentInput()
{
    if (IsTerminal(stdin))
        return "standard input was not sent";
    constexpr size_t Bound = 1000000;
    size_t lines = 0;
    for (std::string line; lines < Bound && std::getline(std::cin, line);)
        ++lines;
    return std::to_string(lines) + (lines == Bound ? " or more" : "") +
           " message(s) of standard input not delivered";
}

void Configure(NyxWeb::WebSocket::IWebSocketClient& client, const Arguments& args)
{
    SystemIO::URL url(Wide(args.positional[0]));
    std::string scheme = Utf8(url.GetProtocol());
    if (!url.IsValid() || (scheme != "ws" && scheme != "wss") || url.GetHostName().IsEmpty())
        throw CommandError{"ws needs a ws://HOST[:PORT]/PATH or wss://HOST/PATH URL, not '" +
                               args.positional[0] + "'",
                           ExitCode::UrlMalformed};
    int port = url.GetPortNumber() ? url.GetPortNumber() : (scheme == "wss" ? 443 : 80);
    if ((scheme == "wss") != (port == 443))
        throw CommandError{
            "the client speaks TLS on port 443 and only there: use wss:// with port 443, ws:// otherwise",
            ExitCode::UrlMalformed};
    client.SetHost(url.GetHostName());
    client.SetPort(port);
    NyxStringT<wchar_t> path = url.GetPath() + url.GetQueryString();
    client.SetPath(path.IsEmpty() ? NyxStringT<wchar_t>(L"/") : path);
    if (args.Has("--reconnect")) {
        long long ms = Number("--reconnect", args.Get("--reconnect"));
        if (ms < 0 || ms > 24LL * 3600 * 1000)
            throw UsageError{"--reconnect needs milliseconds from 0 to a day"};
        client.SetReconnectionTimeout(static_cast<int>(ms));
    }
    for (const auto& header : args.All("--header")) {
        auto [name, value] = ParseHeader(header);
        client.AddHandshakeHeader(Wide(name), Wide(value));
    }
}

int WebSocketSession(const Arguments& args)
{
    InstallHost();
    UseTrustStore(args);
    NyxUtils::TimeDelta connectLimit = Seconds("--timeout", args.Get("--timeout", "10"));
    NyxWeb::WebSocket::WebSocketClientProvider provider;
    NyxWeb::WebSocket::IWebSocketClient& client = *provider.GetWebSocketClient();
    Configure(client, args);

    Session session;
    client.SetOnRecvHandler([&](const NyxWeb::WebSocket::IWebSocketMessage& m) { session.Received(m); });
    client.SetOnConnectHandler([&] {
        std::lock_guard<std::mutex> guard(session.lock);
        session.connected = session.everConnected = true;
        session.sentUnconfirmed = 0; // what waited in the client's queue goes out now
        std::fprintf(stderr, "nyxweb: connected\n");
        session.changed.notify_all();
    });
    // The close handshake of our own Close reaches the error handler too (with the text for
    // success): the server has read everything before our close frame. Only the close line tells
    // of it.
    client.SetOnErrorHandler([&](const NyxStringT<wchar_t>& text) {
        std::lock_guard<std::mutex> guard(session.lock);
        session.connected = false;
        if (session.closing) {
            session.closeAnswered = true;
            return;
        }
        session.lastError = Utf8(text);
        std::fprintf(stderr, "nyxweb: error: %s\n", session.lastError.c_str());
        session.changed.notify_all();
    });
    // The provider's client closes once more when it goes; say it once.
    client.SetOnCloseHandler([&] {
        std::lock_guard<std::mutex> guard(session.lock);
        if (!std::exchange(session.closed, true))
            std::fprintf(stderr, "nyxweb: closed\n");
    });

    // Ctrl-C interrupts the blocked read of standard input instead of ending the process, so that the
    // session is closed as on end of input.
    CatchInterrupt(&OnInterrupt);
    client.Run();
    if (!session.WaitForConnect(std::chrono::milliseconds(connectLimit.InMilliseconds()))) {
        client.Close();
        if (interrupted)
            throw CommandError{"canceled before the connection came up", ExitCode::Canceled};
        std::lock_guard<std::mutex> guard(session.lock);
        std::string why =
            session.lastError.empty()
                ? "no connection within " + std::to_string(connectLimit.InMilliseconds()) + " ms"
                : "no connection (" + session.lastError + ")";
        throw CommandError{why + "; " + CountUnsentInput(), ExitCode::CannotConnect};
    }
    size_t sent = 0;
    for (std::string line; !interrupted && std::getline(std::cin, line); ++sent) {
        client.Send(Wide(line));
        std::lock_guard<std::mutex> guard(session.lock);
        ++session.sentUnconfirmed;
    }
    session.Linger(sent);
    bool upAtClose = false;
    {
        std::lock_guard<std::mutex> guard(session.lock);
        session.closing = true;
        upAtClose = session.connected;
    }
    client.Close();
    std::lock_guard<std::mutex> guard(session.lock);
    if (session.sentUnconfirmed && (!upAtClose || !session.closeAnswered))
        throw CommandError{
            std::to_string(session.sentUnconfirmed) + " message(s) not confirmed delivered: " +
                (upAtClose ? "the server never answered the close" : "the connection was lost"),
            ExitCode::ConnectionLost};
    if (interrupted)
        return static_cast<int>(ExitCode::Canceled);
    return 0;
}

} // namespace

std::vector<Command> WebSocketCommands()
{
    std::vector<OptionSpec> options = {
        {"--header", "'NAME: VALUE'", "-H", "send this handshake header", true},
        {"--reconnect", "MS", "", "pause before each reconnection, 0 to a day (default: 1000)"},
        {"--timeout", "SECONDS", "",
         "wait this long for the first connection, which must come up (default: 10)"},
    };
    for (auto& option : TrustOptions())
        options.push_back(option);
    options.push_back(HelpOption());
    return {
        {"ws", "a WebSocket session", "URL [options]",
         "  Connects to ws://HOST:PORT/PATH (wss:// on port 443), sends each line of standard input as a\n"
         "  text message and prints every message received. The client reconnects after every loss; end\n"
         "  of input or Ctrl-C closes it. Messages the server may not have received (no connection, or a\n"
         "  close it never answered) are counted and make the exit status non-zero.",
         options, 1, 1, &WebSocketSession},
    };
}

} // namespace NyxTool
