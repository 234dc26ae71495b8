#include "WebSocketClientImpl_win.h"

#include "HttpHeaderSyntax.h"
#include "LibraryStartup.h"

#include <NyxPath.h>
#include <NyxText.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <utility>

namespace NyxWeb::WebSocket {
namespace {

// As much as the engine holds of a message after one read off the connection: a message of that
// size comes out in one receive, not in a receive per kilobyte.
constexpr DWORD kReceiveBufferSize = 64 * 1024;

// The worker whose thread this is, so that calls from its own handlers never wait on it.
thread_local const ClientImpl* runningWorker = nullptr;
// The client whose close handler this thread is running.
thread_local const ClientImpl* closeHandlerOf = nullptr;

// What the user reads for an error code: WinHTTP's text, else the system's (code 0, a close frame,
// reads as success), else the code itself.
NyxStringT<wchar_t> ErrorText(DWORD code)
{
    NyxStringT<wchar_t> text = SystemIO::Error::GetMessageW(code, L"WINHTTP.DLL", 0);
    if (text.IsEmpty())
        text = SystemIO::Error::GetMessageW(code, nullptr, 0);
    if (text.IsEmpty())
        text = NyxStringT<wchar_t>(L"Web Socket Error code: ") + NyxUtils::String::ToStringW(code);
    return text;
}

} // namespace

bool ClientImpl::HeaderOrder::operator()(const NyxStringT<wchar_t>& a, const NyxStringT<wchar_t>& b) const
{
    return a.Compare(b, NyxPlatform::CaseSensitive) < 0;
}

ClientImpl::ClientImpl() = default;

ClientImpl::~ClientImpl()
{
    {
        std::lock_guard lifecycle(lifecycleMutex);
        destroying = true;
    }
    Close();
    Drop(&ClientImpl::sessionHandle);
}

// --- settings ---

NyxStringT<wchar_t> ClientImpl::GetHost() const
{
    return Read(host);
}
void ClientImpl::SetHost(const NyxStringT<wchar_t>& value)
{
    Write(host, value);
}
int ClientImpl::GetPort() const
{
    return Read(port);
}
void ClientImpl::SetPort(int value)
{
    Write(port, value);
}
NyxStringT<wchar_t> ClientImpl::GetPath() const
{
    return Read(path);
}
void ClientImpl::SetPath(const NyxStringT<wchar_t>& value)
{
    Write(path, value);
}
int ClientImpl::GetReconnectionTimeout() const
{
    return Read(reconnectionTimeout);
}
void ClientImpl::SetReconnectionTimeout(int milliseconds)
{
    Write(reconnectionTimeout, milliseconds);
}
size_t ClientImpl::GetMaxMessageSize() const
{
    return Read(maxMessageSize);
}
void ClientImpl::SetMaxMessageSize(size_t bytes)
{
    Write(maxMessageSize, bytes);
}
void ClientImpl::SetOnRecvHandler(RecvHandler handler)
{
    Write(onRecv, std::move(handler));
}
void ClientImpl::SetOnConnectHandler(EventHandler handler)
{
    Write(onConnect, std::move(handler));
}
void ClientImpl::SetOnCloseHandler(EventHandler handler)
{
    Write(onClose, std::move(handler));
}
void ClientImpl::SetOnErrorHandler(ErrorHandler handler)
{
    Write(onError, std::move(handler));
}

void ClientImpl::AddHandshakeHeader(const NyxStringT<wchar_t>& name, const NyxStringT<wchar_t>& value)
{
    SetLastError(ERROR_SUCCESS);
    if (name.IsEmpty())
        return;
    // Joined raw into the request, a line break would start a header of its own.
    if (!Http::IsHeaderName(name) || !Http::IsHeaderValue(value))
        return RefuseHeader(name);
    NyxStringT<wchar_t> lower = name;
    lower.MakeLower();
    std::lock_guard lock(settingsMutex);
    handshakeHeaders[lower] = value;
}

// The value may be a secret (Authorization): the report names the header only, and only when its
// name is fit to print. The last error is set after the handler, which may make calls of its own.
void ClientImpl::RefuseHeader(const NyxStringT<wchar_t>& name)
{
    if (ErrorHandler handler = Read(onError)) {
        if (Http::IsHeaderName(name))
            handler(NyxStringT<wchar_t>(L"Handshake header refused: the value of ") + name +
                    L" holds a CR, LF or NUL character.");
        else
            handler(L"Handshake header refused: its name is no HTTP token.");
    }
    SetLastError(ERROR_INVALID_PARAMETER);
}

// --- run, send, close ---

void ClientImpl::Run()
{
    if (OnWorkerThread())
        return RunFromWorker();
    std::lock_guard lifecycle(lifecycleMutex);
    if (destroying)
        return;
    if (workerThread.load()) {
        // Only a worker that one of its own handlers told to stop is on its way out (it could not
        // join itself); any other is this session, and a second Run starts nothing.
        if (!Stopping())
            return AskAboutWorker();
        stop.store(Stop::ByCaller); // from here on no handler of that worker takes the stop back
        FinishWorker();
    }
    stop.store(Stop::None);
    auto ready = std::make_shared<NyxUtils::StickyEvent>(false, false);
    {
        std::lock_guard lock(phaseMutex);
        readyEvent = ready;
        phase = Phase::Connecting;
    }
    workerThread.store(NyxUtils::NyxThread::CreateImpl(
        "Engines/NyxWeb/WebSocketClientImpl_win", 141, "Run", [this, ready](void*) { return Work(ready); },
        nullptr));
    if (!workerThread.load()) { // no thread could be started: the client stays idle, its queue kept
        std::lock_guard lock(phaseMutex);
        readyEvent.reset();
        phase = Phase::Idle;
    }
}

// A handler of the running worker: that worker is this session, so Run starts nothing, except that
// after the handler's own Close it takes the stop back and the worker carries on (it connects again
// after its pause). A stop from a caller's Close stands.
void ClientImpl::RunFromWorker()
{
    Stop byHandler = Stop::ByHandler;
    if (!stop.compare_exchange_strong(byHandler, Stop::None))
        AskAboutWorker();
}

void ClientImpl::AskAboutWorker()
{
    NyxUtils::NyxThread::Handle worker = workerThread.load();
    uint32_t wait = static_cast<uint32_t>(std::clamp(GetReconnectionTimeout(), 500, 30000));
    NyxUtils::NyxThread::IsScheduledOrRunning(worker, wait);
}

void ClientImpl::Send(const NyxStringT<wchar_t>& text)
{
    std::string bytes = NyxUtils::String::ToStdUtf8(text);
    {
        std::lock_guard lock(queueMutex);
        sendQueue.push_back(std::move(bytes));
    }
    std::shared_ptr<NyxUtils::StickyEvent> ready = ReadyEvent();
    if (!ready)
        return; // no worker: it sends the queue after its next connect
    // The wait is bounded: a message that cannot go yet stays queued for the next connect. The
    // worker itself (a handler calling Send) never waits for its own readiness.
    if (!OnWorkerThread())
        ready->wait_for(kReadinessWaitMs);
    FlushSendQueue();
}

void ClientImpl::Close()
{
    if (OnWorkerThread())
        StopFromWorker();
    else
        StopWorker();
    CallCloseHandler();
}

// A handler closing its own client: the worker cannot join itself, so it is only told to stop; the
// next Run or Close (the destructor's at the latest) finishes it.
void ClientImpl::StopFromWorker()
{
    Stop none = Stop::None;
    stop.compare_exchange_strong(none, Stop::ByHandler);
    ShutdownSession();
}

void ClientImpl::StopWorker()
{
    std::lock_guard lifecycle(lifecycleMutex);
    if (workerThread.load()) {
        // Let an attempt in flight come up, so that an open session is closed in order; a server
        // that never answers does not hold Close up for long.
        WaitForPhase([](Phase now) { return now != Phase::Connecting; }, kCloseHandshakeMs);
        {
            std::lock_guard lock(phaseMutex);
            stop.store(Stop::ByCaller);
            phaseChanged.notify_all(); // ends a pause at once
        }
        if (!ShutdownSession())
            CancelAttempt();
        FinishWorker();
    }
    std::lock_guard lock(phaseMutex);
    readyEvent.reset();
}

// Outside every lock, so that the handler may call anything. A Close from the close handler itself
// does not call it again (it would call itself without end).
void ClientImpl::CallCloseHandler()
{
    if (closeHandlerOf == this)
        return;
    EventHandler handler = Read(onClose);
    if (!handler)
        return;
    const ClientImpl* outer = std::exchange(closeHandlerOf, this);
    handler();
    closeHandlerOf = outer;
}

// The server answers the close frame and the worker ends; one that never answers, or has vanished,
// loses the connection instead. Then the worker is joined.
void ClientImpl::FinishWorker()
{
    if (!WaitForPhase([](Phase now) { return now == Phase::Ended; }, kCloseHandshakeMs))
        CloseConnectionHandles();
    ReapWorker();
}

void ClientImpl::ReapWorker()
{
    NyxUtils::NyxThread::Handle worker = workerThread.exchange(nullptr);
    NyxUtils::NyxThread::Join(worker, false);
    NyxUtils::NyxThread::CloseHandle(worker);
    SetPhase(Phase::Idle);
}

// Returns once the frame is written (bounded by WinHTTP's send time-out). The close frame waits
// for a flush under way: WinHTTP takes one send or close at a time on a handle, and a close frame
// started beside a send is refused (or, on some platforms, never completes).
bool ClientImpl::ShutdownSession(USHORT status)
{
    std::lock_guard shutdown(shutdownMutex);
    std::lock_guard sending(flushMutex);
    HINTERNET webSocket = Peek(&ClientImpl::webSocketHandle);
    if (!webSocket)
        return false;
    WinHttpWebSocketShutdown(webSocket, status, nullptr, 0);
    return true;
}

// Closing the handles of an attempt in flight ends its blocked call (as cancelled, which is not
// reported).
void ClientImpl::CancelAttempt()
{
    Drop(&ClientImpl::requestHandle);
    Drop(&ClientImpl::connectionHandle);
}

// --- the worker ---

uint32_t ClientImpl::Work(const std::shared_ptr<NyxUtils::StickyEvent>& ready)
{
    runningWorker = this;
    std::vector<char> buffer(kReceiveBufferSize);
    while (!Stopping()) {
        SetPhase(Phase::Connecting);
        if (Connect()) {
            FlushSendQueue();
            while (!Stopping()) {
                // Open means "about to receive": a Close that waited for it can count on this
                // receive to take the answer to its close frame.
                SetPhase(Phase::Open);
                ready->set();
                if (!ReceiveMessage(buffer)) {
                    ready->reset();
                    break;
                }
            }
        }
        SetPhase(Phase::Pausing);
        Pause();
    }
    ready->set();
    CloseConnectionHandles();
    SetPhase(Phase::Ended);
    runningWorker = nullptr;
    return 0;
}

void ClientImpl::Pause()
{
    int milliseconds = GetReconnectionTimeout();
    if (milliseconds <= 0)
        return;
    std::unique_lock lock(phaseMutex);
    phaseChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return Stopping(); });
}

bool ClientImpl::Fail(DWORD code)
{
    ReportError(code);
    return false;
}

bool ClientImpl::Connect()
{
    if (!IsLibraryInitialized())
        return Fail(ERROR_DLL_INIT_FAILED);
    NyxStringT<wchar_t> server, object;
    int serverPort;
    std::wstring headerBlock;
    {
        std::lock_guard lock(settingsMutex);
        server = host;
        object = path;
        serverPort = port;
        for (const auto& [name, value] : handshakeHeaders)
            headerBlock += name.Std() + L":" + value.Std() + L"\r\n";
    }
    CloseConnectionHandles();
    HINTERNET session =
        Put(&ClientImpl::sessionHandle, WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return Fail(GetLastError());
    // A port that is no 16-bit port number would reach another port (or the scheme's default).
    if (serverPort < 1 || serverPort > 65535)
        return Fail(ERROR_INVALID_PARAMETER);
    HINTERNET connection = Put(&ClientImpl::connectionHandle,
                               WinHttpConnect(session, server, static_cast<INTERNET_PORT>(serverPort), 0));
    if (!connection)
        return Fail(GetLastError());
    HINTERNET request =
        Put(&ClientImpl::requestHandle,
            WinHttpOpenRequest(connection, L"GET", object, nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, serverPort == 443 ? WINHTTP_FLAG_SECURE : 0));
    if (!request)
        return Fail(GetLastError());
    if (!WinHttpSetOption(request, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
        return Fail(GetLastError());
    // Best effort: without it the attempt waits for the platform's default time-out instead.
    DWORD upgradeTimeout = kUpgradeTimeoutMs;
    WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &upgradeTimeout,
                     sizeof upgradeTimeout);
    // An attempt without the caller's headers (Authorization among them) must not go ahead.
    if (!headerBlock.empty() &&
        !WinHttpAddRequestHeaders(request, headerBlock.c_str(), static_cast<DWORD>(-1), 0))
        return Fail(GetLastError());
    if (Stopping())
        return false; // Close came while the attempt was being prepared
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        return Fail(GetLastError());
    HINTERNET webSocket = WinHttpWebSocketCompleteUpgrade(request, 0);
    if (!webSocket)
        return Fail(GetLastError());
    Put(&ClientImpl::webSocketHandle, webSocket);
    Drop(&ClientImpl::requestHandle);
    if (EventHandler handler = Read(onConnect))
        handler();
    return true;
}

bool ClientImpl::ReceiveMessage(std::vector<char>& buffer)
{
    HINTERNET webSocket = Peek(&ClientImpl::webSocketHandle);
    DWORD read = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE type = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    auto receive = [&] {
        DWORD result = WinHttpWebSocketReceive(webSocket, buffer.data(), static_cast<DWORD>(buffer.size()),
                                               &read, &type);
        if (result == ERROR_SUCCESS && type != WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE)
            return true;
        ReportError(result); // 0 for the peer's close frame
        return false;
    };
    if (!receive())
        return false;
    const size_t limit = GetMaxMessageSize();
    // The pieces before the last are gathered here; a message that came in one piece is decoded
    // straight from the buffer.
    std::string pieces;
    while (!Stopping() && type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE) {
        pieces.append(buffer.data(), read);
        if (pieces.size() > limit)
            return RefuseOversizedMessage(limit);
        if (!receive())
            return false;
    }
    std::string_view text(buffer.data(), read);
    if (!pieces.empty()) {
        pieces.append(text);
        text = pieces;
    }
    if (text.size() > limit)
        return RefuseOversizedMessage(limit);
    if (Stopping() || type != WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE || text.empty())
        return true; // binary, empty or cut short by Close: read and dropped
    if (RecvHandler handler = Read(onRecv))
        handler(Message(NyxUtils::String::ToStringW(text.data(), text.size())));
    return true;
}

// A message that the server makes longer than the limit would otherwise grow the client without
// end (a frame may announce 2^63 bytes, fragments may never end): the connection fails with "message
// too big" (the frame is written before the handles go), and the worker connects again as after any
// failure.
bool ClientImpl::RefuseOversizedMessage(size_t limit)
{
    ShutdownSession(WINHTTP_WEB_SOCKET_MESSAGE_TOO_BIG_CLOSE_STATUS);
    CloseConnectionHandles();
    if (ErrorHandler handler = Read(onError))
        handler(NyxStringT<wchar_t>(L"The server's WebSocket message is longer than the client's limit of ") +
                NyxUtils::String::ToStringW(static_cast<unsigned long long>(limit)) + L" bytes.");
    return false;
}

void ClientImpl::FlushSendQueue()
{
    for (;;) {
        std::unique_lock flushing(flushMutex, std::try_to_lock);
        if (!flushing)
            return; // the flush under way takes this message along
        if (!SendBatch())
            return;
        flushing.unlock();
        // A message queued while this flush held the lock was left to it.
        std::lock_guard lock(queueMutex);
        if (sendQueue.empty())
            return;
    }
}

// Sends the whole queue; a message whose send fails goes back to the front with those behind it,
// in order, for the next connect.
bool ClientImpl::SendBatch()
{
    HINTERNET webSocket = Peek(&ClientImpl::webSocketHandle);
    if (!webSocket || Stopping())
        return false;
    std::deque<std::string> batch;
    {
        std::lock_guard lock(queueMutex);
        batch.swap(sendQueue);
    }
    for (; !batch.empty(); batch.pop_front()) {
        std::string& bytes = batch.front();
        if (WinHttpWebSocketSend(webSocket, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE, bytes.data(),
                                 static_cast<DWORD>(bytes.size())) != ERROR_SUCCESS) {
            std::lock_guard lock(queueMutex);
            sendQueue.insert(sendQueue.begin(), std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
            return false;
        }
    }
    return true;
}

void ClientImpl::ReportError(DWORD code)
{
    CloseConnectionHandles();
    // A handle that Close took away from a call about to start fails that call as invalid: it was
    // cancelled like any other.
    if (code == ERROR_WINHTTP_OPERATION_CANCELLED || (code == ERROR_INVALID_HANDLE && Stopping()))
        return;
    if (ErrorHandler handler = Read(onError))
        handler(ErrorText(code));
}

void ClientImpl::CloseConnectionHandles()
{
    std::lock_guard shutdown(shutdownMutex);
    Drop(&ClientImpl::webSocketHandle);
    Drop(&ClientImpl::requestHandle);
    Drop(&ClientImpl::connectionHandle);
}

// --- phases, readiness, handles ---

void ClientImpl::SetPhase(Phase next)
{
    std::lock_guard lock(phaseMutex);
    if (phase == next)
        return;
    phase = next;
    phaseChanged.notify_all();
}

bool ClientImpl::WaitForPhase(const std::function<bool(Phase)>& reached, uint32_t milliseconds)
{
    std::unique_lock lock(phaseMutex);
    return phaseChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return reached(phase); });
}

bool ClientImpl::OnWorkerThread() const
{
    return runningWorker == this;
}

bool ClientImpl::Stopping() const
{
    return stop.load() != Stop::None;
}

std::shared_ptr<NyxUtils::StickyEvent> ClientImpl::ReadyEvent() const
{
    std::lock_guard lock(phaseMutex);
    return readyEvent;
}

HINTERNET ClientImpl::Peek(HandleField field) const
{
    std::lock_guard lock(handleMutex);
    return this->*field;
}

HINTERNET ClientImpl::Put(HandleField field, HINTERNET handle)
{
    HINTERNET previous;
    {
        std::lock_guard lock(handleMutex);
        previous = std::exchange(this->*field, handle);
    }
    if (previous)
        WinHttpCloseHandle(previous);
    return handle;
}

void ClientImpl::Drop(HandleField field)
{
    Put(field, nullptr);
}

} // namespace NyxWeb::WebSocket
