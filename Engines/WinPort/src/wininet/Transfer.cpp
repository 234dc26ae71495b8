#include "Transfer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <utility>
#include <vector>

#include "CurlEngine.h"
#include "CurlErrors.h"
#include "EasyStock.h"

namespace WinPort::Internet {

namespace {

// The numeric address libcurl is about to connect to, as 8-bit text ("127.0.0.1", "::1").
std::string AddressText(const struct curl_sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address->family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_addr, text,
                  sizeof text);
    else if (address->family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_addr, text,
                  sizeof text);
    return text;
}

std::string_view WithoutLineEnd(const char* data, size_t length)
{
    std::string_view line(data, length);
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

} // namespace

Transfer::Transfer() : easy(NewEasy()) {}

// The options every transfer's easy handle starts with, and the request options that are the same
// for every exchange. Made once; libcurl only reads it from then on, when it duplicates it.
CURL* Transfer::Template()
{
    static std::atomic<CURL*> made{nullptr};
    if (CURL* ready = made.load(std::memory_order_acquire))
        return ready;
    static std::mutex making;
    std::lock_guard lock(making);
    if (!made.load(std::memory_order_relaxed))
        made.store(MakeTemplate(), std::memory_order_release);
    // Null when libcurl could not make a handle: the next request tries again.
    return made.load(std::memory_order_relaxed);
}

CURL* Transfer::MakeTemplate()
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return nullptr;
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferSize);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::HeaderThunk);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::BodyThunk);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Transfer::UploadThunk);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Transfer::SeekThunk);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &Transfer::OpenSocketThunk);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::PrerequestThunk);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    return easy;
}

CURL* Transfer::NewEasy()
{
    // A copy of the template is a new handle with nothing of another exchange in it; the copy
    // joins no share handle and points its callbacks at no transfer until told.
    CURL* made = EasyStock::Take(Template());
    if (!made)
        return nullptr;
    curl_easy_setopt(made, CURLOPT_PRIVATE, this);
    curl_easy_setopt(made, CURLOPT_SHARE, CurlEngine::Instance().Share());
    curl_easy_setopt(made, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(made, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(made, CURLOPT_READDATA, this);
    curl_easy_setopt(made, CURLOPT_SEEKDATA, this);
    curl_easy_setopt(made, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(made, CURLOPT_PREREQDATA, this);
    return made;
}

Transfer::~Transfer()
{
    EasyStock::Retire(easy);
}

bool Transfer::PrepareHop(HopSettings settings)
{
    std::lock_guard lock(guard);
    assert(phase == Phase::Off && !driving);
    // Every exchange gets an easy handle of its own, a redirect's next hop and a resend too: an
    // easy handle that carried an answer keeps a pointer into that answer's freed headers (neither
    // a reuse nor a reset clears it), and a folded first header line of the next answer would be
    // unfolded into them. So every hop is configured on a handle as the template made it.
    if (!pristine || !easy) {
        EasyStock::Retire(easy);
        easy = NewEasy();
    }
    if (!easy)
        return false;
    pristine = false;
    hop = std::move(settings);
    uploadOffset = 0;
    events.clear();
    building = ResponseHead();
    head = ResponseHead();
    headKeepsAlive = head.KeepsAlive();
    headState = HeadState::None;
    ring.Clear();
    readerWant = 0;
    paused = resumeWanted = discard = false;
    ended = malformed = connected = uploading = false;
    newConnection = reportedResolve = requestSentReported = false;
    result = CURLE_OK;
    osErrno = verifyResult = 0;
    moved = false;
    lastActivity = Clock::now();
    return true;
}

void Transfer::Start()
{
    {
        std::lock_guard lock(guard);
        assert(phase == Phase::Off && !driving);
        phase = Phase::Queued;
        // Claiming operates the transfer: a Cancel meanwhile only marks it.
        driving = true;
    }
    std::unique_ptr<CurlLane> granted = CurlEngine::Instance().Claim(hop.server, shared_from_this());
    {
        std::lock_guard lock(guard);
        driving = false;
        if (granted) {
            lane = std::move(granted);
            phase = Phase::Granted;
        }
    }
    changed.notify_all();
}

void Transfer::Grant(std::unique_ptr<CurlLane> granted)
{
    {
        std::lock_guard lock(guard);
        assert(phase == Phase::Queued && !lane);
        lane = std::move(granted);
        phase = Phase::Granted;
    }
    changed.notify_all();
}

void Transfer::Cancel()
{
    {
        std::lock_guard lock(guard);
        cancelled = true;
        changed.notify_all();
        if (driving) {
            // The operating thread sees the mark as soon as libcurl's wait ends.
            if (lane)
                lane->Wake();
            return;
        }
    }
    StopAndWait();
}

void Transfer::StopAndWait()
{
    std::unique_lock lock(guard);
    changed.wait(lock, [this] { return !driving; });
    if (phase == Phase::Off)
        return;
    const Phase was = phase;
    driving = true;
    lock.unlock();
    // A transfer in line may be granted its lane until it is out of the line; it is not on it.
    if (was == Phase::Queued)
        CurlEngine::Instance().Withdraw(hop.server, this);
    else if (was == Phase::Running)
        curl_multi_remove_handle(lane->Multi(), easy);
    Finish(CURLE_ABORTED_BY_CALLBACK);
    lock.lock();
    driving = false;
    changed.notify_all();
}

void Transfer::Finish(CURLcode code)
{
    long errnoValue = 0, verify = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &errnoValue);
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verify);
    std::unique_ptr<CurlLane> released;
    {
        std::lock_guard lock(guard);
        assert(driving);
        released = std::move(lane);
        phase = Phase::Off;
        if (!ended) {
            ended = true;
            result = code;
            osErrno = errnoValue;
            verifyResult = verify;
        }
        if (headState == HeadState::Tentative)
            headState = HeadState::Final;
        paused = resumeWanted = false;
    }
    changed.notify_all();
    if (released)
        CurlEngine::Instance().Release(hop.server, this, std::move(released));
}

void Transfer::Push(StatusEvent event)
{
    if (!hop.reportStatus)
        return;
    events.push_back(std::move(event));
    changed.notify_all();
}

void Transfer::Push(DWORD status)
{
    Push(StatusEvent{status, StatusEvent::Kind::None, {}, {}, 0});
}

void Transfer::PushNumber(DWORD status, DWORD value)
{
    Push(StatusEvent{status, StatusEvent::Kind::Number, {}, {}, value});
}

void Transfer::PushNarrow(DWORD status, std::string text)
{
    Push(StatusEvent{status, StatusEvent::Kind::Narrow, {}, std::move(text), 0});
}

void Transfer::PushWide(DWORD status, std::wstring text)
{
    Push(StatusEvent{status, StatusEvent::Kind::Wide, std::move(text), {}, 0});
}

void Transfer::Deliver(std::unique_lock<std::mutex>& lock, const InternetHandle& reporter)
{
    std::vector<StatusEvent> batch;
    batch.swap(events);
    lock.unlock();
    for (const StatusEvent& e : batch) {
        switch (e.kind) {
        case StatusEvent::Kind::None:
            reporter.ReportStatus(e.status);
            break;
        case StatusEvent::Kind::Wide:
            reporter.ReportWideText(e.status, e.wide);
            break;
        case StatusEvent::Kind::Narrow:
            reporter.ReportNarrowText(e.status, e.narrow);
            break;
        case StatusEvent::Kind::Number:
            reporter.ReportNumber(e.status, e.number);
            break;
        }
    }
    lock.lock();
}

template <class Ready>
WaitResult Transfer::WaitUntil(std::unique_lock<std::mutex>& lock, Ready ready, const InternetHandle* reporter)
{
    auto progressed = [&] { return ready() || (reporter && !events.empty()) || cancelled; };
    for (;;) {
        if (reporter && !events.empty()) {
            // Status callbacks may start or close requests: never while driving.
            Deliver(lock, *reporter);
            continue;
        }
        if (cancelled)
            return WaitResult::Cancelled;
        if (!driving && ready())
            return WaitResult::Ready;
        // Until the connection stands libcurl keeps the connect time-out; after it, the send or
        // receive time-out is the longest wait for the next bytes to move.
        DWORD timeout = !connected ? kInfiniteTimeout : uploading ? hop.sendTimeout : hop.receiveTimeout;
        Clock::time_point now = Clock::now();
        Clock::time_point deadline = now + std::chrono::seconds(1);
        if (timeout != kInfiniteTimeout) {
            Clock::time_point expiry = lastActivity + std::chrono::milliseconds(timeout);
            if (now >= expiry)
                return WaitResult::TimedOut;
            deadline = std::min(deadline, expiry);
        }
        if (!driving && HasLaneLocked()) {
            Drive(lock, deadline, progressed);
            continue;
        }
        if (!driving && phase == Phase::Queued) {
            // In line for a lane. The lanes of the server may be held by transfers that nobody
            // drives now (their callers went on to other work, this thread's among them): driving
            // one on lets it end and free its lane.
            if (changed.wait_until(lock, std::min(deadline, now + kAssistAfter),
                                   [&] { return progressed() || phase != Phase::Queued; }))
                continue;
            lock.unlock();
            if (std::shared_ptr<Transfer> holder = CurlEngine::Instance().TakeIdleHolder(hop.server))
                holder->Assist();
            lock.lock();
            continue;
        }
        // Waiting in line for a lane, or another thread takes the transfer off: both wake this one.
        changed.wait_until(lock, deadline, [&] { return progressed() || (!driving && HasLaneLocked()); });
    }
}

template <class Progressed>
void Transfer::Drive(std::unique_lock<std::mutex>& lock, Clock::time_point deadline, Progressed progressed)
{
    assert(!driving && HasLaneLocked());
    driving = true;
    const bool adding = phase == Phase::Granted;
    phase = Phase::Running;
    const bool resuming = std::exchange(resumeWanted, false);
    if (resuming)
        paused = false;
    lock.unlock();
    bool finished = false;
    if (adding) {
        lane->Adopt(easy);
        if (curl_multi_add_handle(lane->Multi(), easy) != CURLM_OK) {
            Finish(CURLE_FAILED_INIT);
            finished = true;
        }
    }
    if (!finished && resuming)
        curl_easy_pause(easy, CURLPAUSE_CONT);
    if (!finished)
        finished = Perform();
    if (!finished) {
        lock.lock();
        TimeActivityLocked();
        const bool waitForNetwork = !progressed();
        lock.unlock();
        if (waitForNetwork) {
            // The request is out: what the thread's next requests need is done while the server
            // answers this one.
            EasyStock::Tidy(Template());
            auto waitMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            curl_multi_poll(lane->Multi(), nullptr, 0, static_cast<int>(std::max<decltype(waitMs)>(waitMs, 1)),
                            nullptr);
            Perform();
        }
    }
    lock.lock();
    TimeActivityLocked();
    driving = false;
    changed.notify_all();
}

void Transfer::TimeActivityLocked()
{
    if (!moved)
        return;
    moved = false;
    lastActivity = Clock::now();
}

bool Transfer::BeginAssistLocked()
{
    std::lock_guard lock(guard);
    if (driving || phase != Phase::Running || paused)
        return false;
    driving = true;
    return true;
}

void Transfer::Assist()
{
    assert(driving);
    if (!Perform()) {
        curl_multi_poll(lane->Multi(), nullptr, 0, kAssistMs, nullptr);
        Perform();
    }
    std::lock_guard lock(guard);
    TimeActivityLocked();
    driving = false;
    changed.notify_all();
}

bool Transfer::Perform()
{
    int active = 0;
    curl_multi_perform(lane->Multi(), &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(lane->Multi(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(lane->Multi(), easy);
            Finish(code);
            return true;
        }
    }
    return false;
}

WaitResult Transfer::WaitForHead(const InternetHandle& reporter)
{
    std::unique_lock lock(guard);
    return WaitUntil(
        lock, [this] { return headState == HeadState::Final || ended; }, &reporter);
}

WaitResult Transfer::SkipBody(const InternetHandle& reporter)
{
    std::unique_lock lock(guard);
    discard = true;
    ring.Clear();
    RequestResumeLocked();
    return WaitUntil(
        lock, [this] { return ended && phase == Phase::Off; }, &reporter);
}

ResponseHead Transfer::TakeHead()
{
    std::lock_guard lock(guard);
    return headState == HeadState::Final ? std::move(head) : ResponseHead();
}

DWORD Transfer::FailureLocked() const
{
    if (!ended)
        return ERROR_SUCCESS;
    // The engine reports a response header line beyond its limit as out of memory, and a first
    // header line that continues nothing as a bad argument: while the head is still coming, that is
    // the server's malformed reply, not the client's memory or call.
    if (malformed || (result == CURLE_OUT_OF_MEMORY && headState != HeadState::Final) ||
        (result == CURLE_BAD_FUNCTION_ARGUMENT && headState == HeadState::Building))
        return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    return WinInetErrorFor(result, osErrno, verifyResult);
}

DWORD Transfer::Failure() const
{
    std::lock_guard lock(guard);
    return FailureLocked();
}

bool Transfer::ClosesConnection() const
{
    std::lock_guard lock(guard);
    return everConnected && !(ended && result == CURLE_OK && headKeepsAlive);
}

void Transfer::RequestResumeLocked()
{
    if (paused && phase == Phase::Running && (discard || ring.Free() >= kRingCapacity / 2))
        resumeWanted = true;
}

DWORD Transfer::ReadBody(char* out, size_t count, size_t& got, const InternetHandle& reporter)
{
    got = 0;
    std::unique_lock lock(guard);
    for (;;) {
        got += ring.Read(out + got, count - got);
        RequestResumeLocked();
        if (got == count)
            return ERROR_SUCCESS;
        if (cancelled)
            return ERROR_INTERNET_OPERATION_CANCELLED;
        if (ended && ring.Size() == 0)
            // Bytes that came before a failure are handed out first; the failure comes next time.
            return got > 0 ? ERROR_SUCCESS : FailureLocked();
        // The ring is empty now: let the engine write into the caller's buffer directly.
        readerWant = std::min(count - got, kRingCapacity / 2);
        direct = out + got;
        directRoom = count - got;
        directFilled = 0;
        WaitResult waited = WaitUntil(
            lock, [this] { return directFilled >= readerWant || ended; }, &reporter);
        got += directFilled;
        direct = nullptr;
        directRoom = directFilled = 0;
        readerWant = 0;
        if (waited == WaitResult::Cancelled)
            return ERROR_INTERNET_OPERATION_CANCELLED;
        if (waited == WaitResult::TimedOut) {
            got += ring.Read(out + got, count - got);
            return got > 0 ? ERROR_SUCCESS : ERROR_INTERNET_TIMEOUT;
        }
    }
}

// ---- libcurl callbacks (the driving thread) ------------------------------------------------------------------

size_t Transfer::OnHeader(const char* data, size_t length)
{
    std::string_view line = WithoutLineEnd(data, length);
    std::lock_guard lock(guard);
    moved = true;
    if (line.substr(0, 5) == "HTTP/" && headState != HeadState::Building) {
        if (headState == HeadState::Final)
            return length; // not ours to restart: a final head is final
        if (!requestSentReported) {
            long requestBytes = 0;
            curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &requestBytes);
            PushNumber(INTERNET_STATUS_REQUEST_SENT, static_cast<DWORD>(requestBytes + uploadOffset));
            Push(INTERNET_STATUS_RECEIVING_RESPONSE);
            requestSentReported = true;
        }
        uploading = false;
        if (!building.Begin(line)) {
            malformed = true;
            return 0;
        }
        building.AddBytes(length);
        headState = HeadState::Building;
        return length;
    }
    if (headState != HeadState::Building)
        return length; // trailers after the body
    building.AddBytes(length);
    if (!line.empty()) {
        if (building.AddLine(line))
            return length;
        malformed = true;
        return 0;
    }
    // The blank line: the head is complete. An informational head is followed by the real one.
    if (building.Code() < 200) {
        headState = HeadState::None;
        return length;
    }
    // A head whose body length is in doubt fails before any of that body is handed out.
    if (!building.FramesBody()) {
        malformed = true;
        return 0;
    }
    PushNumber(INTERNET_STATUS_RESPONSE_RECEIVED, static_cast<DWORD>(building.Bytes()));
    head = std::move(building);
    headKeepsAlive = head.KeepsAlive();
    building = ResponseHead();
    bool libcurlMayAnswer = (head.Code() == 401 && hop.serverAuth) || (head.Code() == 407 && hop.proxyAuth);
    headState = libcurlMayAnswer ? HeadState::Tentative : HeadState::Final;
    changed.notify_all();
    return length;
}

size_t Transfer::OnBody(const char* data, size_t length)
{
    std::lock_guard lock(guard);
    moved = true;
    if (headState == HeadState::Tentative) {
        // libcurl hands out the body of a 401 only when it does not answer the challenge itself.
        headState = HeadState::Final;
        changed.notify_all();
    }
    if (discard)
        return length;
    // Once the reader's buffer is full, the pieces that follow in the same turn of libcurl (it reads
    // on while the socket has data) wait in the ring like any other, within its bound.
    if (direct && directFilled < directRoom) {
        size_t n = std::min(length, directRoom - directFilled);
        std::memcpy(direct + directFilled, data, n);
        directFilled += n;
        data += n;
        length -= n;
        if (directFilled >= readerWant)
            changed.notify_all();
        if (length == 0)
            return n;
        // The reader's buffer is full: the rest of this piece waits in the ring.
        ring.Write(data, length);
        return n + length;
    }
    // A piece that the drained ring will hold waits for room; a larger one (libcurl hands over what
    // it kept while paused in one piece) is taken at once, so it can never stall the transfer.
    if (ring.Free() < length && length <= kRingCapacity / 2) {
        paused = true;
        changed.notify_all();
        return CURL_WRITEFUNC_PAUSE;
    }
    ring.Write(data, length);
    return length;
}

size_t Transfer::OnUpload(char* out, size_t length)
{
    size_t count = std::min(length, hop.body.size() - uploadOffset);
    std::memcpy(out, hop.body.data() + uploadOffset, count);
    uploadOffset += count;
    std::lock_guard lock(guard);
    moved = true;
    return count;
}

int Transfer::OnSeek(curl_off_t offset, int origin)
{
    if (origin != SEEK_SET || offset < 0 || static_cast<size_t>(offset) > hop.body.size())
        return CURL_SEEKFUNC_FAIL;
    uploadOffset = static_cast<size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

curl_socket_t Transfer::OnOpenSocket(curlsocktype, struct curl_sockaddr* address)
{
    std::string text = AddressText(address);
    {
        std::lock_guard lock(guard);
        newConnection = true;
        if (!reportedResolve) {
            PushWide(INTERNET_STATUS_RESOLVING_NAME, hop.host);
            PushNarrow(INTERNET_STATUS_NAME_RESOLVED, text);
            reportedResolve = true;
        }
        PushNarrow(INTERNET_STATUS_CONNECTING_TO_SERVER, text);
    }
    const curl_socket_t opened = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (opened != CURL_SOCKET_BAD)
        lane->Opened();
    return opened;
}

int Transfer::OnPrerequest(const char* primaryIp)
{
    std::lock_guard lock(guard);
    if (newConnection) {
        PushNarrow(INTERNET_STATUS_CONNECTED_TO_SERVER, primaryIp);
        newConnection = false;
    }
    Push(INTERNET_STATUS_SENDING_REQUEST);
    connected = everConnected = true;
    uploading = hop.hasBody;
    requestSentReported = false;
    moved = true;
    return CURL_PREREQFUNC_OK;
}

size_t Transfer::HeaderThunk(char* data, size_t size, size_t count, void* self)
{
    return static_cast<Transfer*>(self)->OnHeader(data, size * count);
}

size_t Transfer::BodyThunk(char* data, size_t size, size_t count, void* self)
{
    return static_cast<Transfer*>(self)->OnBody(data, size * count);
}

size_t Transfer::UploadThunk(char* data, size_t size, size_t count, void* self)
{
    return static_cast<Transfer*>(self)->OnUpload(data, size * count);
}

int Transfer::SeekThunk(void* self, curl_off_t offset, int origin)
{
    return static_cast<Transfer*>(self)->OnSeek(offset, origin);
}

curl_socket_t Transfer::OpenSocketThunk(void* self, curlsocktype purpose, struct curl_sockaddr* address)
{
    return static_cast<Transfer*>(self)->OnOpenSocket(purpose, address);
}

int Transfer::PrerequestThunk(void* self, char* primaryIp, char*, int, int)
{
    return static_cast<Transfer*>(self)->OnPrerequest(primaryIp);
}

} // namespace WinPort::Internet
