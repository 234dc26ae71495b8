// Soak: one WebSocket client run and closed 1000 times (a tenth with --quick) against
// tests/servers/ws_server.py; every cycle connects, has one message echoed and closes. The first
// tenth of the cycles is the warm-up; from there to the end the heap in use may grow by at most
// 2 MiB, the resident size by at most 8 MiB, and descriptors and threads not at all (every Close
// joins its worker).
#include "WebSocketClient.h"

#include "Soak.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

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
    NyxBench::Soak::PythonServer server("ws_server.py", {});

    Watch watch;
    NyxWeb::WebSocket::Client client;
    client.SetHost(L"127.0.0.1");
    client.SetPort(server.Port());
    client.SetPath(L"/echo");
    // The orderly close ends with one reconnection pause on the worker; keep it short.
    client.SetReconnectionTimeout(5);
    client.SetOnRecvHandler(
        [&](const NyxWeb::WebSocket::IWebSocketMessage& message) { watch.Received(message.GetData()); });
    client.SetOnConnectHandler([&] { watch.Connected(); });
    client.SetOnErrorHandler([&](const NyxStringT<wchar_t>& text) { watch.Error(text); });

    run.Start();
    for (int i = 0; i < cycles; ++i) {
        if (i == cycles / 10)
            run.WarmedUp();
        const NyxStringT<wchar_t> text(("cycle " + std::to_string(i)).c_str());
        client.Run();
        client.Send(text); // waits until the session is receiving
        if (!watch.WaitFor(text))
            run.Fail("cycle " + std::to_string(i) + ": the message did not come back");
        client.Close();
    }
    run.End();
    const int connects = watch.Connects();
    if (connects != cycles)
        run.Fail(std::to_string(connects) + " connects for " + std::to_string(cycles) + " cycles");
    // Each orderly close reports the server's close frame (code 0) once; more means lost sessions.
    const int errors = watch.Errors();
    if (errors > cycles)
        run.Fail(std::to_string(errors) +
                 " error reports, the last: " + NyxStringT<char>(watch.LastError()).GetString());
    run.Note("connects " + std::to_string(connects) + ", error reports " + std::to_string(errors) +
             " (one close frame per cycle expected)");
    return run.Report({8, 2, 0, 0});
}
