// Soak: one WebSocket client run and closed 1000 times (a tenth with --quick) against
// tests/servers/ws_server.py; every cycle connects, has one message echoed and closes; in one cycle
// in ten the server first cuts the connection and the client must connect again by itself. The
// server's log must show every session, closed with 1000 (or 1006 where it cut it). The first
// tenth of the cycles is the warm-up; from there to the end the heap in use may grow by at most
// 2 MiB, the resident size by at most 8 MiB, and descriptors and threads not at all (every Close
// joins its worker).
#include "WebSocketClient.h"

#include "Soak.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

// The last echoed text, and how many connects and error reports the handlers saw.
class Watch {
  public:
    void Received(const NyxStringT<wchar_t>& text)
    {
        std::lock_guard lock(mutex);
        last = text;
        changed.notify_all();
    }
    void Connected()
    {
        std::lock_guard lock(mutex);
        ++connects;
        changed.notify_all();
    }
    bool WaitForConnects(int count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return connects >= count; });
    }
    void Error(const NyxStringT<wchar_t>& text)
    {
        std::lock_guard lock(mutex);
        ++errors;
        lastError = text;
    }
    bool WaitFor(const NyxStringT<wchar_t>& text)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return last == text; });
    }
    int Connects()
    {
        std::lock_guard lock(mutex);
        return connects;
    }
    int Errors()
    {
        std::lock_guard lock(mutex);
        return errors;
    }
    NyxStringT<wchar_t> LastError()
    {
        std::lock_guard lock(mutex);
        return lastError;
    }

  private:
    std::mutex mutex;
    std::condition_variable changed;
    NyxStringT<wchar_t> last, lastError;
    int connects = 0, errors = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const int cycles = NyxBench::Soak::Count(argc, argv, 1000);
    NyxBench::Soak::Run run("soak_websocket", cycles);
    // What the server saw: one session per connect, closed with 1000 by every Close, with 1006 where
    // the server cut it.
    std::atomic<int> opened{0}, orderly{0}, cut{0}, other{0};
    NyxBench::Soak::PythonServer server("ws_server.py", {"--log"}, [&](const std::string& line) {
        if (line.rfind("OPEN ", 0) == 0)
            ++opened;
        else if (line == "CLOSED 1000")
            ++orderly;
        else if (line == "CLOSED 1006")
            ++cut;
        else if (line.rfind("CLOSED ", 0) == 0)
            ++other;
    });

    Watch watch;
    NyxWeb::WebSocket::Client client;
    client.SetHost(L"127.0.0.1");
    client.SetPort(server.Port());
    client.SetPath(L"/echo");
    // The pause before a new attempt: short, so that the reconnection after a cut is quick.
    client.SetReconnectionTimeout(5);
    client.SetOnRecvHandler(
        [&](const NyxWeb::WebSocket::IWebSocketMessage& message) { watch.Received(message.GetData()); });
    client.SetOnConnectHandler([&] { watch.Connected(); });
    client.SetOnErrorHandler([&](const NyxStringT<wchar_t>& text) { watch.Error(text); });

    int drops = 0;
    run.Start();
    for (int i = 0; i < cycles; ++i) {
        if (i == cycles / 10)
            run.WarmedUp();
        const NyxStringT<wchar_t> text(("cycle " + std::to_string(i)).c_str());
        client.Run();
        client.Send(text); // waits until the session is receiving
        if (!watch.WaitFor(text))
            run.Fail("cycle " + std::to_string(i) + ": the message did not come back");
        if (i % 10 == 9) {
            // The server cuts the connection: the worker must connect again by itself.
            const int before = watch.Connects();
            client.Send(L"!drop");
            ++drops;
            const NyxStringT<wchar_t> again(("again " + std::to_string(i)).c_str());
            if (!watch.WaitForConnects(before + 1))
                run.Fail("cycle " + std::to_string(i) + ": no new connection after the server cut one");
            client.Send(again);
            if (!watch.WaitFor(again))
                run.Fail("cycle " + std::to_string(i) + ": no echo after the reconnection");
        }
        client.Close();
    }
    run.End();
    const int connects = watch.Connects();
    if (connects != cycles + drops)
        run.Fail(std::to_string(connects) + " connects for " + std::to_string(cycles) + " cycles and " +
                 std::to_string(drops) + " cuts");
    // The server logs a session's end a moment after the client has let go of it.
    for (int wait = 0; wait < 500 && orderly + cut + other < connects; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (opened != connects || other != 0)
        run.Fail("the server saw " + std::to_string(opened) + " sessions for " + std::to_string(connects) +
                 " connects, " + std::to_string(other) + " closed with an unexpected code");
    if (orderly != cycles)
        run.Fail(std::to_string(cycles - orderly) + " of " + std::to_string(cycles) +
                 " Closes ended without their close frame reaching the server (it saw 1006)");
    run.Note("server: sessions " + std::to_string(opened) + ", closed with 1000 " + std::to_string(orderly) +
             ", ended without a close frame (1006) " + std::to_string(cut) + " (" + std::to_string(drops) +
             " of them cut by the server), other close codes " + std::to_string(other));
    // Each orderly close may report the server's close frame (code 0) once, and each cut one error;
    // more means failed attempts.
    const int errors = watch.Errors();
    if (errors > cycles + drops)
        run.Fail(std::to_string(errors) +
                 " error reports, the last: " + NyxStringT<char>(watch.LastError()).GetString());
    run.Note("connects " + std::to_string(connects) + ", error reports " + std::to_string(errors) +
             " (at most one per cycle and cut)");
    return run.Report({8, 2, 0, 0});
}
