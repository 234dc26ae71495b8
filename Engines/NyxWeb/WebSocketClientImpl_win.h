#pragma once
// The session behind one WebSocket Client: a worker thread connects and upgrades over WinHTTP,
// delivers every incoming text message, and after a failure or a lost connection pauses and
// connects again, until Close. Outgoing text waits in a queue that is sent after each connect and
// on each Send once a worker exists.
//
// Guards (every field shared between threads has one):
// - settingsMutex: host, port, path, reconnectionTimeout, maxMessageSize, the four handlers,
//   handshakeHeaders. The worker copies what it needs and calls handlers outside the lock.
// - queueMutex: sendQueue only; held to append one message or to take or give back the whole queue.
// - flushMutex: one flush or close frame at a time, so that sends and the close frame on one handle
//   never overlap (WinHTTP refuses a second pending send or close); a Send that finds it held leaves
//   its message to that flush, or to the next connect's once the close frame has gone.
// - handleMutex: the four WinHTTP handles. A handle is taken out of its field under the lock before
//   it is closed, so each is closed exactly once whichever thread gets to it.
// - phaseMutex: phase and readyEvent, with phaseChanged announcing every change; the pause between
//   attempts waits on it too, so that Close ends a worker that is between attempts at once.
// - lifecycleMutex: Run, Close and destruction from callers' threads, one at a time; it alone
//   writes workerThread and destroying. No handler runs while it is held, and the worker never takes
//   it, so handlers may call Run, Close, Send and the setters and Close stays bounded.
// - shutdownMutex: held across a close frame's shutdown call, so that the worker, leaving on the
//   stop flag or on a failure, does not close the WebSocket handle while the frame is being written.
//   Taken before flushMutex.
// - stop, workerThread: atomic (the worker reads its own handle for a Run from its handlers).
#include "WebSocketClient.h"

#include <NyxString.h>
#include <NyxThread.h>

#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NyxWeb::WebSocket {

class ClientImpl {
  public:
    using RecvHandler = std::function<void(const IWebSocketMessage&)>;
    using EventHandler = std::function<void()>;
    using ErrorHandler = std::function<void(const NyxStringT<wchar_t>&)>;

    ClientImpl();
    ClientImpl(const ClientImpl&) = delete;
    ClientImpl& operator=(const ClientImpl&) = delete;
    ~ClientImpl();

    void Run();
    void Close();
    void Send(const NyxStringT<wchar_t>& text);

    NyxStringT<wchar_t> GetHost() const;
    void SetHost(const NyxStringT<wchar_t>& value);
    int GetPort() const;
    void SetPort(int value);
    NyxStringT<wchar_t> GetPath() const;
    void SetPath(const NyxStringT<wchar_t>& value);
    int GetReconnectionTimeout() const;
    void SetReconnectionTimeout(int milliseconds);
    void SetOnRecvHandler(RecvHandler handler);
    void SetOnConnectHandler(EventHandler handler);
    void SetOnCloseHandler(EventHandler handler);
    void SetOnErrorHandler(ErrorHandler handler);
    void AddHandshakeHeader(const NyxStringT<wchar_t>& name, const NyxStringT<wchar_t>& value);
    size_t GetMaxMessageSize() const;
    void SetMaxMessageSize(size_t bytes);

    static constexpr size_t kDefaultMaxMessageSize = 16 << 20;

    // How long Send waits for the session to come up, and how long Close waits for the attempt in
    // flight and then for the close handshake, before it ends them itself.
    static constexpr uint32_t kReadinessWaitMs = 5000;
    static constexpr uint32_t kCloseHandshakeMs = 5000;
    // How long an attempt waits for the server to answer the upgrade request. The platform's own
    // default (90 s) would hold the worker, and with it every queued message and the next attempt,
    // on a server that accepts connections but never answers.
    static constexpr DWORD kUpgradeTimeoutMs = 10000;

  private:
    enum class Phase { Idle, Connecting, Open, Pausing, Ended };
    // Who told the worker to stop: one of its own handlers (a Run from a handler takes that back)
    // or a Close or Run from another thread, which then joins the worker (nothing takes that back).
    enum class Stop { None, ByHandler, ByCaller };
    struct HeaderOrder {
        bool operator()(const NyxStringT<wchar_t>& a, const NyxStringT<wchar_t>& b) const;
    };
    using HeaderMap = std::map<NyxStringT<wchar_t>, NyxStringT<wchar_t>, HeaderOrder>;

    uint32_t Work(const std::shared_ptr<NyxUtils::StickyEvent>& ready);
    bool Connect();
    // `buffer`: the worker's own, for each piece as it comes.
    bool ReceiveMessage(std::vector<char>& buffer);
    bool RefuseOversizedMessage(size_t limit);
    void FlushSendQueue();
    bool SendBatch();
    void ReportError(DWORD code);
    void CloseConnectionHandles();
    bool Fail(DWORD code);
    void RefuseHeader(const NyxStringT<wchar_t>& name);

    void Pause();
    void SetPhase(Phase next);
    bool WaitForPhase(const std::function<bool(Phase)>& reached, uint32_t milliseconds);
    bool OnWorkerThread() const;
    bool Stopping() const;
    void RunFromWorker();
    void AskAboutWorker();
    void StopFromWorker();
    void StopWorker();
    void CallCloseHandler();
    void FinishWorker();
    void ReapWorker();
    bool ShutdownSession(USHORT status = WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS);
    void CancelAttempt();
    std::shared_ptr<NyxUtils::StickyEvent> ReadyEvent() const;

    using HandleField = HINTERNET ClientImpl::*;
    HINTERNET Peek(HandleField field) const;
    // Stores `handle`, closing what the field held before.
    HINTERNET Put(HandleField field, HINTERNET handle);
    void Drop(HandleField field);

    // A setting (or handler) read or replaced under settingsMutex.
    template <class T> T Read(const T& field) const
    {
        std::lock_guard lock(settingsMutex);
        return field;
    }
    template <class T> void Write(T& field, T value)
    {
        std::lock_guard lock(settingsMutex);
        field = std::move(value);
    }

    mutable std::mutex settingsMutex;
    NyxStringT<wchar_t> host;
    int port = 0;
    NyxStringT<wchar_t> path = L"/";
    int reconnectionTimeout = 1000;
    size_t maxMessageSize = kDefaultMaxMessageSize;
    RecvHandler onRecv;
    EventHandler onConnect;
    EventHandler onClose;
    ErrorHandler onError;
    HeaderMap handshakeHeaders;

    std::atomic<Stop> stop{Stop::None};

    std::mutex lifecycleMutex;
    std::atomic<NyxUtils::NyxThread::Handle> workerThread{nullptr};
    bool destroying = false; // a close handler's Run during destruction starts nothing

    std::mutex queueMutex;
    std::deque<std::string> sendQueue; // each message's UTF-8 text
    std::mutex flushMutex;

    mutable std::mutex phaseMutex;
    std::condition_variable phaseChanged;
    Phase phase = Phase::Idle;
    std::shared_ptr<NyxUtils::StickyEvent> readyEvent;

    std::mutex shutdownMutex;
    mutable std::mutex handleMutex;
    HINTERNET sessionHandle = nullptr;
    HINTERNET connectionHandle = nullptr;
    HINTERNET requestHandle = nullptr;
    HINTERNET webSocketHandle = nullptr;
};

} // namespace NyxWeb::WebSocket
