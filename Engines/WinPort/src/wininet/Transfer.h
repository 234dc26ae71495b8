#pragma once
// One libcurl easy handle and the state its callbacks share with the thread that waits for it.
//
// A started transfer claims a lane of the engine (CurlEngine) for its server, waiting in line when
// the server has its limit of connections, and runs on it alone. The thread that waits for it (in
// HttpSendRequestW or InternetReadFile) drives the lane itself; libcurl's callbacks only record
// what happened here: status events, the response head, body bytes (straight into a waiting
// reader's buffer, else into a bounded ring; a full ring pauses the transfer), the end and its
// result. Between the turns of libcurl the waiting thread delivers the status events through the
// request's callback and takes the body. Another thread only marks the transfer cancelled and wakes
// the lane, or takes a transfer nobody drives off its lane. Every field below the mutex is guarded
// by it; the hop settings are written only while the transfer is off the engine.
#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ByteRing.h"
#include "CurlLane.h"
#include "InternetHandle.h"
#include "ResponseHead.h"

namespace WinPort::Internet {

// A status notification gathered inside libcurl, delivered on the waiting thread.
struct StatusEvent {
    enum class Kind { None, Wide, Narrow, Number };
    DWORD status = 0;
    Kind kind = Kind::None;
    std::wstring wide;
    std::string narrow;
    DWORD number = 0;
};

// What one request/response exchange needs besides its libcurl options.
struct HopSettings {
    std::wstring host;         // reported with INTERNET_STATUS_RESOLVING_NAME (with reportStatus)
    std::string server;        // what a connection is kept for: the engine's per-server pool
    std::string body;          // bytes to upload
    bool hasBody = false;      // send `body` (possibly empty) as the request's content
    bool serverAuth = false;   // libcurl may answer a 401 itself: a 401 head is final only later
    bool proxyAuth = false;    // the same for a 407
    bool reportStatus = false; // gather status events: the request has a status callback
    DWORD sendTimeout = kInfiniteTimeout;
    DWORD receiveTimeout = kInfiniteTimeout;
};

enum class WaitResult { Ready, Cancelled, TimedOut };

class Transfer : public std::enable_shared_from_this<Transfer> {
  public:
    // How long a transfer waits in line before it drives the transfers that hold its server's lanes
    // and that nobody drives, and how long it lets each work then.
    static constexpr std::chrono::milliseconds kAssistAfter{20};
    static constexpr int kAssistMs = 5;
    // Bytes buffered between libcurl and the reader; libcurl's own buffer is a quarter of it.
    static constexpr size_t kRingCapacity = 1024 * 1024;
    static constexpr long kCurlBufferSize = 64 * 1024;

    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // The easy handle, for setting options while the transfer is off the engine, after PrepareHop.
    CURL* Easy() const { return easy; }

    // Off the engine only: resets the exchange state, gives the transfer a fresh easy handle (as the
    // template makes it: the hop sets only what differs from that), and keeps `settings` for the
    // callbacks. False when libcurl could not make the handle (out of memory): the hop cannot go.
    bool PrepareHop(HopSettings settings);
    // Hands the prepared transfer to the engine: it claims a lane, or waits in line for one.
    void Start();
    // The engine: the lane the transfer waited for.
    void Grant(std::unique_ptr<CurlLane> granted);
    // The engine, under its lock: marks the transfer as driven by the calling thread, if it is on
    // its lane and no thread drives it; then the caller lets it work a little with Assist.
    bool BeginAssistLocked();
    // Lets libcurl work on the transfer for a moment on behalf of the thread that waits for it.
    void Assist();
    // Any thread: every wait ends with Cancelled from now on, and the transfer leaves its lane.
    void Cancel();
    // Takes the transfer off the engine (if it is on) and waits until it is.
    void StopAndWait();

    // Waits, delivering status events through `reporter`, until the final response head is in or
    // the transfer has ended.
    WaitResult WaitForHead(const InternetHandle& reporter);
    // Skips the rest of the body and waits until the transfer has ended.
    WaitResult SkipBody(const InternetHandle& reporter);
    // The final head, moved out (once, after WaitForHead); empty when the transfer ended without one.
    ResponseHead TakeHead();
    // 0 while the transfer is on or ended well, else the WinINet error of its end.
    DWORD Failure() const;

    // Fills `out` with up to `count` body bytes, waiting as needed: all `count` unless the body
    // ends first. Returns 0 or the WinINet error (12017, 12002, a network error once the bytes
    // before it have been read).
    DWORD ReadBody(char* out, size_t count, size_t& got, const InternetHandle& reporter);

    // True when a connection was used and libcurl will close it rather than keep it: the
    // exchange did not end well, or the server asked to close.
    bool ClosesConnection() const;

  private:
    // Waits until `ready`, driving the transfer's lane whenever no other thread operates the
    // transfer. `reporter` (may be null) gets the status events on the way.
    template <class Ready>
    WaitResult WaitUntil(std::unique_lock<std::mutex>& lock, Ready ready, const InternetHandle* reporter);
    // One turn of libcurl on the lane (adding the transfer first, resuming it when asked): work,
    // then wait for network events until `deadline` unless `progressed` holds, and work again.
    // Called with the lock held, no thread operating the transfer and a lane granted.
    template <class Progressed>
    void Drive(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point deadline,
               Progressed progressed);
    // libcurl's work on the lane; true when the transfer ended (and left the lane).
    bool Perform();
    // The operating thread, the easy handle off the lane: the transfer ended with `code`; its lane
    // goes back to the engine.
    void Finish(CURLcode code);
    void Deliver(std::unique_lock<std::mutex>& lock, const InternetHandle& reporter);
    void Push(StatusEvent event);
    void Push(DWORD status);
    void PushNumber(DWORD status, DWORD value);
    void PushNarrow(DWORD status, std::string text);
    void PushWide(DWORD status, std::wstring text);
    void RequestResumeLocked();
    // After a turn of libcurl: the time bytes last moved, if they moved in it.
    void TimeActivityLocked();
    bool HasLaneLocked() const { return phase == Phase::Granted || phase == Phase::Running; }
    DWORD FailureLocked() const;

    size_t OnHeader(const char* data, size_t length);
    size_t OnBody(const char* data, size_t length);
    size_t OnUpload(char* out, size_t length);
    int OnSeek(curl_off_t offset, int origin);
    curl_socket_t OnOpenSocket(curlsocktype purpose, struct curl_sockaddr* address);
    int OnPrerequest(const char* primaryIp);

    static size_t HeaderThunk(char* data, size_t size, size_t count, void* self);
    static size_t BodyThunk(char* data, size_t size, size_t count, void* self);
    static size_t UploadThunk(char* data, size_t size, size_t count, void* self);
    static int SeekThunk(void* self, curl_off_t offset, int origin);
    static curl_socket_t OpenSocketThunk(void* self, curlsocktype purpose, struct curl_sockaddr* address);
    static int PrerequestThunk(void* self, char* primaryIp, char* localIp, int primaryPort, int localPort);

    using Clock = std::chrono::steady_clock;
    enum class HeadState { None, Building, Tentative, Final };
    // Off the engine; waiting in line for a lane; granted one; on it (the easy handle added).
    enum class Phase { Off, Queued, Granted, Running };

    // Made on first use; null while libcurl cannot make it.
    static CURL* Template();
    static CURL* MakeTemplate();
    // An easy handle with the transfer's callbacks set; null when libcurl could not make one.
    CURL* NewEasy();

    CURL* easy;              // replaced off the engine only (PrepareHop); null when making it failed
    HopSettings hop;         // written off the engine only
    size_t uploadOffset = 0; // the operating thread's while on the engine

    mutable std::mutex guard;
    std::condition_variable changed;
    Phase phase = Phase::Off;
    std::unique_ptr<CurlLane> lane; // while Granted or Running; the operating thread uses it unlocked
    // A thread operates the transfer: drives its lane or takes it off. Nobody else may then.
    bool driving = false;
    bool pristine = true; // the easy handle is as the template made it: no hop configured it
    std::vector<StatusEvent> events; // nothing is allocated for a request without a status callback
    ResponseHead building;
    ResponseHead head;
    bool headKeepsAlive = true; // what head.KeepsAlive() said when it came (head may be taken)
    HeadState headState = HeadState::None;
    ByteRing ring{kRingCapacity};
    size_t readerWant = 0; // a reader waits for this many bytes (0: none waits)
    // While a reader waits on an empty ring, body bytes go straight into its buffer.
    char* direct = nullptr;
    size_t directRoom = 0;
    size_t directFilled = 0;
    bool paused = false;
    bool resumeWanted = false; // the next turn continues the paused transfer
    bool discard = false;
    bool ended = false;
    bool cancelled = false;
    bool malformed = false;
    bool connected = false;
    bool everConnected = false;
    bool uploading = false;
    bool newConnection = false;
    bool reportedResolve = false;
    bool requestSentReported = false;
    CURLcode result = CURLE_OK;
    long osErrno = 0;
    long verifyResult = 0;
    // The callbacks note that bytes moved, and the clock is read once after a turn of libcurl in
    // which they did (not once for every header line and piece): lastActivity is that time.
    bool moved = false;
    Clock::time_point lastActivity;
};

} // namespace WinPort::Internet
