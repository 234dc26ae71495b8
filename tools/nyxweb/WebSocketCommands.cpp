// ws: a WebSocket session from the terminal. Lines from standard input are sent as text messages;
// received messages go to standard output, one per line; connects, errors and the close are told
// on standard error. End of input or Ctrl-C closes the session cleanly.
#include "CommandLine.h"
#include "Output.h"
#include "Terminal.h"
#include "ToolHost.h"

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

void OnInterrupt(int) { interrupted = 1; }

struct Session {
    std::mutex lock;
    std::condition_variable changed;
    size_t received = 0;
    bool connected = false;
    bool closing = false; // our own Close is under way
    bool closed = false;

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

void Configure(NyxWeb::WebSocket::IWebSocketClient& client, const Arguments& args)
{
    SystemIO::URL url(Wide(args.positional[0]));
    std::string scheme = Utf8(url.GetProtocol());
    if (!url.IsValid() || (scheme != "ws" && scheme != "wss") || url.GetHostName().IsEmpty())
        throw UsageError{"ws needs a ws://HOST[:PORT]/PATH or wss://HOST/PATH URL, not '" + args.positional[0] + "'"};
    int port = url.GetPortNumber() ? url.GetPortNumber() : (scheme == "wss" ? 443 : 80);
    if ((scheme == "wss") != (port == 443))
        throw UsageError{"the client speaks TLS on port 443 and only there: use wss:// with port 443, ws:// otherwise"};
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
        auto colon = header.find(':');
        if (colon == std::string::npos || colon == 0)
            throw UsageError{"--header needs 'name: value', not '" + header + "'"};
        std::string value = header.substr(colon + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        client.AddHandshakeHeader(Wide(header.substr(0, colon)), Wide(value));
    }
}

int WebSocketSession(const Arguments& args)
{
    InstallHost();
    NyxWeb::WebSocket::WebSocketClientProvider provider;
    NyxWeb::WebSocket::IWebSocketClient& client = *provider.GetWebSocketClient();
    Configure(client, args);

    Session session;
    client.SetOnRecvHandler([&](const NyxWeb::WebSocket::IWebSocketMessage& m) { session.Received(m); });
    client.SetOnConnectHandler([&] {
        std::lock_guard<std::mutex> guard(session.lock);
        session.connected = true;
        std::fprintf(stderr, "nyxweb: connected\n");
    });
    // The close handshake of our own Close reaches the error handler too (with the text for
    // success); only the close line tells of it.
    client.SetOnErrorHandler([&](const NyxStringT<wchar_t>& text) {
        std::lock_guard<std::mutex> guard(session.lock);
        if (!session.closing)
            std::fprintf(stderr, "nyxweb: error: %s\n", Utf8(text).c_str());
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
    size_t sent = 0;
    for (std::string line; !interrupted && std::getline(std::cin, line); ++sent)
        client.Send(Wide(line));
    session.Linger(sent);
    {
        std::lock_guard<std::mutex> guard(session.lock);
        session.closing = true;
    }
    client.Close();
    return 0;
}

} // namespace

std::vector<Command> WebSocketCommands()
{
    return {
        {"ws", "a WebSocket session",
         "nyxweb ws URL [--header 'name: value']... [--reconnect MS]\n"
         "  Connects to ws://HOST:PORT/PATH (wss:// on port 443), sends each line of standard input as a\n"
         "  text message and prints every message received. The client reconnects after every loss\n"
         "  (after --reconnect milliseconds, 1000 by default); end of input or Ctrl-C closes it.",
         {{"--header", true, "-H"}, {"--reconnect", true, ""}, {"--help", false, "-h"}}, 1, 1, &WebSocketSession},
    };
}

} // namespace NyxTool
