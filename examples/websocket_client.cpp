// A reconnecting WebSocket client with handlers: the client keeps its session up on a worker thread
// of its own, reconnecting after each loss until it is closed. The handlers run on that worker, so
// they only hand events over to the main thread, which sends and closes.
//   websocket_client HOST PORT PATH      (port 443 speaks wss, any other ws)
#include <NyxWeb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>

using namespace NyxWeb;

namespace {

// Events from the worker thread, taken in order by the main thread.
class Events {
  public:
    void Push(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_one();
    }
    // The next event, or "" after 20 seconds without one.
    std::string Next()
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, std::chrono::seconds(20), [this] { return !events.empty(); }))
            return {};
        std::string event = std::move(events.front());
        events.pop_front();
        return event;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> events;
};

bool Expect(Events& events, const std::string& expected)
{
    std::string event = events.Next();
    std::printf("%s\n", event.empty() ? "(no event)" : event.c_str());
    return event == expected;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: websocket_client HOST PORT PATH\n");
        return 2;
    }
    Events events;
    WebSocket::Client client;
    client.SetHost(NyxStringT<wchar_t>(argv[1]));
    client.SetPort(std::atoi(argv[2]));
    client.SetPath(NyxStringT<wchar_t>(argv[3]));
    client.SetReconnectionTimeout(200); // milliseconds between a loss and the next attempt
    client.SetOnConnectHandler([&] { events.Push("connected"); });
    client.SetOnRecvHandler([&](const WebSocket::IWebSocketMessage& message) {
        events.Push("received " + std::string(NyxStringT<char>(message.GetData()).GetString()));
    });
    // Errors (a refused connection, a lost session) are followed by a new attempt: report them only.
    client.SetOnErrorHandler([](const NyxStringT<wchar_t>& text) {
        std::fprintf(stderr, "websocket error: %s\n", NyxStringT<char>(text).GetString());
    });
    client.SetOnCloseHandler([] { std::printf("closed\n"); });

    client.Run();
    bool ok = Expect(events, "connected");
    client.Send(L"hello");
    ok = ok && Expect(events, "received hello");
    client.Send(L"!drop"); // the test server cuts the connection without a close frame
    ok = ok && Expect(events, "connected");
    client.Send(L"hello again");
    ok = ok && Expect(events, "received hello again");
    client.Close();
    return ok ? 0 : 1;
}
