// The engine: Boost.Beast's WebSocket stream over Asio, plain or over OpenSSL, driven on WinPort's
// I/O thread. Callers' threads only post work and wait on the rendezvous; the stream is touched by
// the I/O thread alone, which is what lets one send and one receive run at once from two threads.
#include "WebSocketTransport.h"
#include "AsioConfig.h"

#include "IoThread.h"
#include "Rendezvous.h"
#include "SecureRandom.h"
#include "TransportErrors.h"
#include "tls/TrustStore.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <type_traits>

namespace WinPort::WinHttp {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Slot = Rendezvous::Slot;

// Told of every write the WebSocket stream makes to the connection, so that the engine learns when
// its close frame is out: the stream's close operation writes the frame and then reads on until the
// peer's answer, and reports only the end of the whole handshake.
class WriteObserver {
  public:
    // Whether this write belongs to the close frame (and is to be reported by WriteDone).
    virtual bool WriteStarting(size_t bytes) = 0;
    virtual void WriteDone(const boost::system::error_code& error, size_t bytes) = 0;

  protected:
    ~WriteObserver() = default;
};

// The stream's next layer: passes everything to `Next` and tells the observer of writes.
template <class Next> class ObservedLayer {
  public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    template <class... Args> explicit ObservedLayer(Args&&... args) : next(std::forward<Args>(args)...) {}

    Next& next_layer() { return next; }
    const Next& next_layer() const { return next; }
    executor_type get_executor() { return next.get_executor(); }
    void Observe(WriteObserver* writes) { observer = writes; }

    template <class Buffers, class Handler> void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        next.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler> void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (!observer || !observer->WriteStarting(net::buffer_size(buffers)))
            return next.async_write_some(buffers, std::forward<Handler>(handler));
        next.async_write_some(buffers, [writes = observer, handler = std::forward<Handler>(handler)](
                                           const boost::system::error_code& error, size_t bytes) mutable {
            writes->WriteDone(error, bytes);
            std::move(handler)(error, bytes);
        });
    }

  private:
    Next next;
    WriteObserver* observer = nullptr;
};

// The close handshake's teardown is the next layer's own (the TLS shutdown, the TCP one).
template <class Next, class Handler>
void async_teardown(beast::role_type role, ObservedLayer<Next>& layer, Handler&& handler)
{
    using websocket::async_teardown;
    async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

using PlainStream = websocket::stream<ObservedLayer<beast::tcp_stream>>;
using TlsStream = websocket::stream<ObservedLayer<beast::ssl_stream<beast::tcp_stream>>>;

// WinHTTP's default close time-out: how long Close waits for the peer's close frame, and how long a
// close handshake or failure that the engine began by itself waits for the server to end the TCP
// connection (the server closes first; one that never does must not hold the receive for ever).
constexpr DWORD kCloseTimeoutMs = 10000;
// How often a pending receive checks whether the engine has begun closing by itself.
constexpr auto kCloseWatchPeriod = std::chrono::milliseconds(250);
// Large enough that a typical message leaves in one write (Beast masks through this buffer).
constexpr size_t kWriteBufferBytes = 64 * 1024;
// A receive hands out at most this much at once, whatever the caller's buffer: the engine holds a
// buffer of the piece's size, and a caller's buffer of gigabytes must not become one.
constexpr DWORD kMaxPieceBytes = 1 << 20;

std::unique_ptr<ssl::context> MakeTlsContext()
{
    auto context = std::make_unique<ssl::context>(ssl::context::tls_client);
    boost::system::error_code ignored; // without a CA store every peer simply fails verification
    if (Tls::TrustedCertificates trust = Tls::CurrentTrust(); trust.IsSystemStore()) {
        context->set_default_verify_paths(ignored);
    } else {
        // The host's own CA certificates in place of the system store.
        if (!trust.file.empty())
            context->load_verify_file(trust.file, ignored);
        if (!trust.folder.empty())
            context->add_verify_path(trust.folder, ignored);
    }
    context->set_verify_mode(ssl::verify_peer);
    return context;
}

bool IsAddress(const std::string& host)
{
    boost::system::error_code error;
    net::ip::make_address(host, error);
    return !error;
}

// Replaces the generated headers the caller names, keeps the caller's own repeats, and sends the
// caller's User-Agent or none (WinHTTP sends none when the session has no agent).
struct HandshakeDecorator {
    HeaderFields fields;
    std::optional<std::string> userAgent;

    void operator()(websocket::request_type& request) const
    {
        request.erase(http::field::user_agent);
        if (userAgent)
            request.set(http::field::user_agent, *userAgent);
        std::set<std::string> replaced;
        for (const auto& [name, value] : fields) {
            if (replaced.insert(name).second)
                request.erase(name);
            request.insert(name, value);
        }
    }
};

ResponseHead ToResponseHead(const websocket::response_type& response)
{
    ResponseHead head;
    head.version = response.version();
    head.status = response.result_int();
    head.reason = std::string(response.reason());
    for (const auto& field : response)
        head.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return head;
}

// The engine refuses every status RFC 6455 reserves below 5000, but passes 5000 and above, which
// the RFC gives no meaning either: such a close frame is a protocol error.
bool IsUndefinedCloseStatus(std::uint16_t status)
{
    return status >= 5000;
}

// A client's close frame with `status` and no reason, masked as RFC 6455 requires of a client.
std::array<unsigned char, 8> MaskedCloseFrame(USHORT status)
{
    std::array<unsigned char, 4> key;
    FillSecureRandom(key.data(), key.size());
    return {0x88,
            0x82,
            key[0],
            key[1],
            key[2],
            key[3],
            static_cast<unsigned char>((status >> 8) ^ key[0]),
            static_cast<unsigned char>((status & 0xFF) ^ key[1])};
}

WINHTTP_WEB_SOCKET_BUFFER_TYPE PieceType(bool text, bool messageDone)
{
    if (text)
        return messageDone ? WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE
                           : WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
    return messageDone ? WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE
                       : WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
}

enum class CloseFrame { Unsent, Writing, Sent, Failed };

// How far the close of the session has come, as the read path needs to know it. It only moves
// forward (in the order below), and only through Engine::SetCloseState.
enum class CloseState {
    None,      // open, or the engine fails the connection by itself (the server then ends it)
    OursSent,  // our close operation is under way
    PeerSent,  // the peer's close frame came; the engine answers it unless ours went first
    Done,      // our close operation completed: both close frames are through
    Refused,   // the peer's data failed the connection: a close status we refuse, or a failure of
               // the engine's that the server did not end in time
    Abandoned, // the peer's close frame came, but the server did not end the connection in time
};

template <class Stream>
class Engine final : public WebSocketTransport,
                     public std::enable_shared_from_this<Engine<Stream>>,
                     private WriteObserver {
    static constexpr bool kSecure = std::is_same_v<Stream, TlsStream>;

  public:
    Engine()
        : tls(kSecure ? MakeTlsContext() : nullptr), resolver(IoContext()), ws(MakeStream()),
          closeWatch(IoContext())
    {
        ws.next_layer().Observe(this);
    }

    DWORD Open(UpgradeRequest upgrade) override
    {
        if (!rendezvous.Begin(Slot::Connect) || !rendezvous.Begin(Slot::Handshake))
            return Refusal();
        {
            std::lock_guard lock(stateMutex);
            timeouts = upgrade.timeouts;
        }
        rendezvous.Arm(Slot::Connect, upgrade.timeouts.resolve);
        Post([upgrade = std::move(upgrade)](Engine& self) mutable { self.StartResolve(std::move(upgrade)); });
        return Await(Slot::Connect).error;
    }

    DWORD AwaitResponse(ResponseHead& head, bool& upgraded) override
    {
        DWORD error = Await(Slot::Handshake).error;
        if (error != ERROR_SUCCESS)
            return error;
        std::lock_guard lock(stateMutex);
        head = responseHead;
        upgraded = this->upgraded;
        return ERROR_SUCCESS;
    }

    DWORD Receive(void* buffer, DWORD size, DWORD& bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE& type) override
    {
        {
            // One step with the check: a read claimed after Close marked the receiving side closed
            // would escape the release Close gives the pending one.
            std::lock_guard lock(stateMutex);
            if (receiveClosed)
                return ERROR_INVALID_OPERATION;
            if (!rendezvous.Begin(Slot::Read))
                return Refusal();
        }
        size = std::min(size, kMaxPieceBytes);
        // No read is pending (the slot was free), so the I/O thread is not using the buffer.
        if (readBuffer.size() < size)
            readBuffer.resize(size);
        Post([size](Engine& self) { self.StartRead(size); });
        Rendezvous::Result result = Await(Slot::Read);
        if (result.error != ERROR_SUCCESS)
            return result.error;
        std::memcpy(buffer, readBuffer.data(), result.bytes);
        bytesRead = static_cast<DWORD>(result.bytes);
        type = lastPieceType;
        if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) {
            std::lock_guard lock(stateMutex);
            receiveClosed = true;
        }
        return ERROR_SUCCESS;
    }

    DWORD Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size) override
    {
        DWORD sendTimeout;
        {
            std::lock_guard lock(stateMutex);
            if (sendClosed || peerClose)
                return ERROR_INVALID_OPERATION;
            sendTimeout = timeouts.send;
        }
        if (!rendezvous.Begin(Slot::Write))
            return Refusal();
        // A copy, because a caller whose wait is cut short must be free to reuse its buffer.
        const auto* bytes = static_cast<const unsigned char*>(data);
        writeBuffer.assign(bytes, bytes + size);
        bool text = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                    type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE;
        bool last = type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE ||
                    type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
        rendezvous.Arm(Slot::Write, sendTimeout);
        Post([text, last](Engine& self) { self.StartWrite(text, last); });
        return Await(Slot::Write).error;
    }

    // Returns once the close frame is written (or its write failed), as the synchronous call does:
    // a handle closed right after it must not take the frame with it.
    DWORD Shutdown(USHORT status, std::string reason) override
    {
        bool answered;
        DWORD sendTimeout;
        {
            std::lock_guard lock(stateMutex);
            if (sendClosed)
                return ERROR_INVALID_OPERATION;
            sendClosed = true;
            answered = peerClose.has_value(); // the engine answered the peer's close frame already
            sendTimeout = timeouts.send;
        }
        if (answered)
            return ERROR_SUCCESS;
        DWORD error = StartClosing(status, std::move(reason));
        if (error != ERROR_SUCCESS)
            return error;
        return AwaitCloseFrame(sendTimeout);
    }

    DWORD Close(USHORT status, std::string reason) override
    {
        if (rendezvous.Pending(Slot::Write))
            return ERROR_INVALID_OPERATION;
        bool frameNeeded;
        {
            std::lock_guard lock(stateMutex);
            receiveClosed = true;
            frameNeeded = !sendClosed && !peerClose;
            sendClosed = true;
        }
        rendezvous.Release(Slot::Read);
        if (frameNeeded) {
            DWORD error = StartClosing(status, std::move(reason));
            if (error != ERROR_SUCCESS)
                return error;
        } else if (!rendezvous.Pending(Slot::Close)) {
            return ERROR_SUCCESS; // nothing of the close handshake is outstanding
        }
        rendezvous.Arm(Slot::Close, kCloseTimeoutMs);
        return Await(Slot::Close).error;
    }

    std::optional<CloseStatus> PeerCloseStatus() const override
    {
        std::lock_guard lock(stateMutex);
        return peerClose;
    }

    void Abort() override { AbortWith(ERROR_WINHTTP_OPERATION_CANCELLED); }

  private:
    Stream MakeStream()
    {
        if constexpr (kSecure)
            return Stream(IoContext(), *tls);
        else
            return Stream(IoContext());
    }

    template <class Work> void Post(Work work)
    {
        net::post(ws.get_executor(),
                  [self = this->shared_from_this(), work = std::move(work)]() mutable { work(*self); });
    }

    DWORD Refusal() const
    {
        DWORD aborted = rendezvous.AbortError();
        return aborted != ERROR_SUCCESS ? aborted : static_cast<DWORD>(ERROR_INVALID_OPERATION);
    }

    // A connection whose operation timed out is in an unknown state: drop it.
    Rendezvous::Result Await(Slot slot)
    {
        Rendezvous::Result result = rendezvous.Wait(slot);
        if (result.error == ERROR_WINHTTP_TIMEOUT)
            AbortWith(ERROR_WINHTTP_CONNECTION_ERROR);
        return result;
    }

    // A close frame's write (ours, or the answer to the peer's), bounded like a send.
    DWORD AwaitCloseFrame(DWORD timeoutMs)
    {
        std::unique_lock lock(stateMutex);
        auto over = [this] {
            return closeFrame == CloseFrame::Sent || closeFrame == CloseFrame::Failed ||
                   rendezvous.AbortError() != ERROR_SUCCESS;
        };
        if (timeoutMs == 0)
            closeFrameChanged.wait(lock, over);
        else if (!closeFrameChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), over)) {
            lock.unlock();
            AbortWith(ERROR_WINHTTP_CONNECTION_ERROR); // as every timed-out operation
            return ERROR_WINHTTP_TIMEOUT;
        }
        if (closeFrame == CloseFrame::Sent)
            return ERROR_SUCCESS;
        if (closeFrame == CloseFrame::Failed)
            return closeFrameError;
        return rendezvous.AbortError();
    }

    void AbortWith(DWORD error)
    {
        bool first = rendezvous.Abort(error);
        {
            std::lock_guard lock(stateMutex); // a Shutdown waiting for its frame ends too
            closeFrameChanged.notify_all();
        }
        if (!first)
            return;
        Post([](Engine& self) {
            self.resolver.cancel();
            beast::get_lowest_layer(self.ws).close();
        });
    }

    // I/O thread from here on.

    bool Stopped(Slot slot)
    {
        DWORD aborted = rendezvous.AbortError();
        if (aborted == ERROR_SUCCESS)
            return false;
        rendezvous.Complete(slot, aborted);
        return true;
    }

    void FailOpen(DWORD error)
    {
        rendezvous.Complete(Slot::Connect, error);
        rendezvous.Complete(Slot::Handshake, error);
    }

    void StartResolve(UpgradeRequest upgrade)
    {
        assert(OnIoThread());
        request = std::move(upgrade);
        if (rendezvous.AbortError() != ERROR_SUCCESS)
            return FailOpen(rendezvous.AbortError());
        resolver.async_resolve(
            request.host, request.service,
            [self = this->shared_from_this()](const boost::system::error_code& error,
                                              const tcp::resolver::results_type& endpoints) {
                self->OnResolved(error, endpoints);
            });
    }

    void OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints)
    {
        assert(OnIoThread());
        if (error)
            return FailOpen(ToWinHttpError(error, TransportStage::Resolve));
        if (rendezvous.AbortError() != ERROR_SUCCESS)
            return FailOpen(rendezvous.AbortError());
        rendezvous.Arm(Slot::Connect, request.timeouts.connect);
        beast::get_lowest_layer(ws).async_connect(
            endpoints, [self = this->shared_from_this()](const boost::system::error_code& error,
                                                         const tcp::endpoint&) { self->OnConnected(error); });
    }

    void OnConnected(const boost::system::error_code& error)
    {
        assert(OnIoThread());
        if (error)
            return FailOpen(ToWinHttpError(error, TransportStage::Connect));
        if (rendezvous.AbortError() != ERROR_SUCCESS)
            return FailOpen(rendezvous.AbortError());
        boost::system::error_code ignored; // only latency depends on it
        beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ignored);
        if constexpr (kSecure) {
            if (!PrepareTls())
                return FailOpen(ERROR_WINHTTP_SECURE_FAILURE);
            rendezvous.Arm(Slot::Connect, request.timeouts.send);
            ws.next_layer().next_layer().async_handshake(
                ssl::stream_base::client,
                [self = this->shared_from_this()](const boost::system::error_code& error) {
                    if (error)
                        return self->FailOpen(ToWinHttpError(error, TransportStage::Tls));
                    self->StartUpgrade();
                });
        } else {
            StartUpgrade();
        }
    }

    // The peer must present a certificate for the host we were asked for: a name (also sent as
    // SNI) or an IP address (its zone, which only means something here, left out).
    bool PrepareTls()
    {
        SSL* handle = ws.next_layer().next_layer().native_handle();
        if (IsAddress(request.host)) {
            const std::string address = request.host.substr(0, request.host.find('%'));
            return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), address.c_str()) == 1;
        }
        return SSL_set_tlsext_host_name(handle, request.host.c_str()) == 1 &&
               SSL_set1_host(handle, request.host.c_str()) == 1;
    }

    void StartUpgrade()
    {
        assert(OnIoThread());
        ws.set_option(
            websocket::stream_base::decorator(HandshakeDecorator{request.headers, request.userAgent}));
        // WinHTTP hands out pieces of any length, so no message is too big, except that a frame
        // length with its top bit set is invalid (RFC 6455, 5.2) and the engine takes it otherwise.
        ws.read_message_max(std::numeric_limits<std::int64_t>::max());
        ws.auto_fragment(false);
        ws.write_buffer_bytes(kWriteBufferBytes);
        // The stream and its callback belong to this engine and run on the I/O thread only.
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) { OnControlFrame(kind); });
        rendezvous.Arm(Slot::Handshake, request.timeouts.receiveResponse);
        rendezvous.Complete(Slot::Connect, ERROR_SUCCESS);
        ws.async_handshake(response, request.hostHeader, request.target,
                           [self = this->shared_from_this()](const boost::system::error_code& error) {
                               self->OnHandshake(error);
                           });
    }

    void OnHandshake(const boost::system::error_code& error)
    {
        assert(OnIoThread());
        // A server that answered without switching (or switched improperly) still gave a response
        // the caller may query; only a missing or broken response fails the receive.
        bool answered = !error || error == websocket::condition::handshake_failed;
        {
            std::lock_guard lock(stateMutex);
            responseHead = ToResponseHead(response);
            upgraded = !error;
        }
        rendezvous.Complete(Slot::Handshake,
                            answered ? ERROR_SUCCESS : ToWinHttpError(error, TransportStage::Handshake));
    }

    void StartRead(DWORD size)
    {
        assert(OnIoThread());
        if (Stopped(Slot::Read))
            return;
        readWanted = size;
        readFilled = 0;
        if (deferredReadError) // met after the data that the previous piece handed out
            return OnRead(std::exchange(deferredReadError, {}), 0);
        readPending = true;
        if (!watching)
            WatchClosing();
        ReadMore();
    }

    // A piece fills the buffer unless the message ends first: the engine returns data as it comes
    // off the connection, but a fragment piece must mean "more of this message follows". (Wine's
    // WinHTTP was seen to end a piece at each frame instead; callers cannot tell the difference.)
    void ReadMore()
    {
        assert(OnIoThread());
        ws.async_read_some(net::buffer(readBuffer.data() + readFilled, readWanted - readFilled),
                           [self = this->shared_from_this()](const boost::system::error_code& error,
                                                             size_t bytes) { self->OnRead(error, bytes); });
    }

    void OnRead(const boost::system::error_code& error, size_t bytes)
    {
        assert(OnIoThread());
        readFilled += bytes;
        if (!error) {
            bool done = ws.is_message_done();
            if (!done && readFilled < readWanted)
                return ReadMore();
            EndWatch();
            lastPieceType = PieceType(ws.got_text(), done);
            return rendezvous.Complete(Slot::Read, ERROR_SUCCESS, readFilled);
        }
        EndWatch();
        if (readFilled > 0) {
            deferredReadError = error;
            lastPieceType = PieceType(ws.got_text(), false);
            return rendezvous.Complete(Slot::Read, ERROR_SUCCESS, readFilled);
        }
        if (!ReadEndsWithClose(error))
            return rendezvous.Complete(Slot::Read, ReadError(error));
        RecordPeerClose();
        lastPieceType = WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE;
        rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 0);
    }

    // The peer's close frame: either this read met it, or our own close handshake consumed it
    // before this read began, or the server never closed the TCP connection after it.
    bool ReadEndsWithClose(const boost::system::error_code& error) const
    {
        assert(OnIoThread());
        bool aborted = rendezvous.AbortError() != ERROR_SUCCESS;
        switch (closeState) {
        case CloseState::Refused:
            return aborted && error == websocket::error::closed;
        case CloseState::Abandoned:
            return true;
        case CloseState::Done:
            return error == websocket::error::closed || (error == net::error::operation_aborted && !aborted);
        case CloseState::None:
        case CloseState::OursSent:
        case CloseState::PeerSent:
            return error == websocket::error::closed;
        }
        return false;
    }

    // The engine failed the connection (a frame RFC 6455 forbids, text that is no UTF-8, a close
    // status we refuse): the server sent invalid data, for which the platform documents
    // ERROR_WINHTTP_INVALID_SERVER_RESPONSE. The engine's own error says so too, unless our close
    // status check or the bounded teardown ended the connection instead.
    DWORD ReadError(const boost::system::error_code& error) const
    {
        assert(OnIoThread());
        if (closeState == CloseState::Refused && rendezvous.AbortError() == ERROR_SUCCESS)
            return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
        return ToWinHttpError(error, TransportStage::Transfer);
    }

    void SetCloseState(CloseState next)
    {
        assert(OnIoThread());
        if (next > closeState)
            closeState = next;
    }

    bool ClosingByOurselves() const
    {
        std::lock_guard lock(stateMutex);
        return sendClosed;
    }

    // A close frame from the peer. The engine answers it (unless ours went first) and then waits for
    // the server to end the TCP connection before the receive reports the close; that wait is
    // bounded from here on, whoever began the close handshake.
    void OnControlFrame(websocket::frame_type kind)
    {
        assert(OnIoThread());
        if (kind != websocket::frame_type::close)
            return;
        if (IsUndefinedCloseStatus(ws.reason().code))
            return RefuseClose();
        SetCloseState(CloseState::PeerSent);
        if (!closeDeadline)
            closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
    }

    // Fails the connection with a protocol error before the engine can echo the status: our close
    // frame goes straight onto the connection when nothing else is being written to it (over TLS it
    // cannot, and the connection just ends), then both directions are shut, so that the engine's own
    // answer fails and the pending read ends.
    void RefuseClose()
    {
        assert(OnIoThread());
        SetCloseState(CloseState::Refused);
        auto& socket = beast::get_lowest_layer(ws).socket();
        boost::system::error_code ignored;
        if constexpr (!kSecure) {
            // Never blocks the I/O thread: a full send buffer drops it.
            if (!writing && closeState != CloseState::OursSent) {
                auto frame = MaskedCloseFrame(WINHTTP_WEB_SOCKET_PROTOCOL_ERROR_CLOSE_STATUS);
                socket.non_blocking(true, ignored);
                socket.send(net::buffer(frame), 0, ignored);
            }
        }
        socket.shutdown(tcp::socket::shutdown_both, ignored);
    }

    // While a read is pending: once the engine has begun closing by itself (the peer's close frame,
    // or a failure it found), the server gets kCloseTimeoutMs to end the connection; then we end it.
    // The watch runs on its period while reads follow each other, so that a busy connection does not
    // pay for a timer on every piece; it stops at a look that finds no read pending.
    void WatchClosing()
    {
        assert(OnIoThread());
        watching = true;
        closeWatch.expires_after(kCloseWatchPeriod);
        closeWatch.async_wait([self = this->shared_from_this()](const boost::system::error_code& error) {
            if (!error)
                self->OnCloseWatch();
        });
    }

    void OnCloseWatch()
    {
        assert(OnIoThread());
        watching = false;
        if (!readPending)
            return;
        if (!closeDeadline && !ws.is_open()) {
            // Our own close handshake reads the peer's answer without telling us; its status shows
            // that it came (an answer without a status cannot be told from none yet).
            bool answered = ws.reason().code != websocket::close_code::none;
            if (!ClosingByOurselves() || answered) {
                if (answered)
                    SetCloseState(CloseState::PeerSent);
                closeDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseTimeoutMs);
            }
        }
        if (closeDeadline && std::chrono::steady_clock::now() >= *closeDeadline) {
            bool peerClosed = closeState == CloseState::PeerSent || closeState == CloseState::Done;
            SetCloseState(peerClosed ? CloseState::Abandoned : CloseState::Refused);
            boost::system::error_code ignored;
            beast::get_lowest_layer(ws).socket().close(ignored);
            return;
        }
        WatchClosing();
    }

    void EndWatch() { readPending = false; }

    void RecordPeerClose()
    {
        assert(OnIoThread());
        const websocket::close_reason& reason = ws.reason();
        // A close frame without a status reads as "no status received", as WinHTTP reports it.
        USHORT status = reason.code == websocket::close_code::none
                            ? static_cast<USHORT>(WINHTTP_WEB_SOCKET_EMPTY_CLOSE_STATUS)
                            : static_cast<USHORT>(reason.code);
        std::lock_guard lock(stateMutex);
        if (!peerClose)
            peerClose = CloseStatus{status, std::string(reason.reason.data(), reason.reason.size())};
    }

    void StartWrite(bool text, bool last)
    {
        assert(OnIoThread());
        if (Stopped(Slot::Write))
            return;
        ws.text(text);
        writing = true;
        ws.async_write_some(last, net::buffer(writeBuffer),
                            [self = this->shared_from_this()](const boost::system::error_code& error,
                                                              size_t) { self->OnWritten(error); });
    }

    void OnWritten(const boost::system::error_code& error)
    {
        assert(OnIoThread());
        writing = false;
        DWORD code = ToWinHttpError(error, TransportStage::Transfer);
        if (error && rendezvous.AbortError() == ERROR_SUCCESS) {
            // The stream refuses writes once it is closed or failed: after the peer's close frame
            // that is a closed send channel, otherwise a lost connection.
            std::lock_guard lock(stateMutex);
            if (error == websocket::error::closed || error == net::error::operation_aborted)
                code = peerClose ? static_cast<DWORD>(ERROR_INVALID_OPERATION)
                                 : static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR);
        }
        rendezvous.Complete(Slot::Write, code);
    }

    DWORD StartClosing(USHORT status, std::string reason)
    {
        if (!rendezvous.Begin(Slot::Close))
            return Refusal();
        Post([status, reason = std::move(reason)](Engine& self) {
            if (self.Stopped(Slot::Close))
                return;
            self.SetCloseState(CloseState::OursSent);
            self.ws.async_close(websocket::close_reason(static_cast<websocket::close_code>(status), reason),
                                [self = self.shared_from_this()](const boost::system::error_code& error) {
                                    self->OnClosed(error);
                                });
        });
        return ERROR_SUCCESS;
    }

    // The stream writes a close frame (ours, its answer to the peer's, or the one it fails the
    // connection with) only once it has left the open state; other writes are the upgrade request
    // (before it), pings, and the rest of a message of ours that was on the connection when the peer
    // began to close.
    bool WriteStarting(size_t bytes) override
    {
        assert(OnIoThread());
        if (closeFrameLeft == 0) {
            std::lock_guard lock(stateMutex);
            if (closeFrame != CloseFrame::Unsent || !upgraded || writing || ws.is_open())
                return false;
            closeFrame = CloseFrame::Writing;
            closeFrameLeft = bytes;
        }
        return true;
    }

    void WriteDone(const boost::system::error_code& error, size_t bytes) override
    {
        assert(OnIoThread());
        closeFrameLeft = error ? 0 : closeFrameLeft - std::min(bytes, closeFrameLeft);
        if (error)
            SettleCloseFrame(CloseFrame::Failed, WriteError(error));
        else if (closeFrameLeft == 0)
            SettleCloseFrame(CloseFrame::Sent, ERROR_SUCCESS);
    }

    void SettleCloseFrame(CloseFrame state, DWORD error)
    {
        std::lock_guard lock(stateMutex);
        if (closeFrame == CloseFrame::Sent || closeFrame == CloseFrame::Failed)
            return;
        closeFrame = state;
        closeFrameError = error;
        closeFrameChanged.notify_all();
    }

    DWORD WriteError(const boost::system::error_code& error) const
    {
        if (rendezvous.AbortError() != ERROR_SUCCESS)
            return rendezvous.AbortError();
        if (error == websocket::error::closed || error == net::error::operation_aborted)
            return ERROR_WINHTTP_CONNECTION_ERROR;
        return ToWinHttpError(error, TransportStage::Transfer);
    }

    void OnClosed(const boost::system::error_code& error)
    {
        assert(OnIoThread());
        // A close operation that ended before its frame went out (the stream had failed or closed).
        if (error)
            SettleCloseFrame(CloseFrame::Failed, WriteError(error));
        else
            SettleCloseFrame(CloseFrame::Sent, ERROR_SUCCESS);
        if (!error) { // the close handshake is complete, so the peer's frame has arrived
            RecordPeerClose();
            SetCloseState(CloseState::Done);
        }
        // The peer's close frame may have ended a pending read instead of this operation.
        bool clean = !error || error == websocket::error::closed ||
                     (error == net::error::operation_aborted && rendezvous.AbortError() == ERROR_SUCCESS);
        rendezvous.Complete(Slot::Close,
                            clean ? ERROR_SUCCESS : ToWinHttpError(error, TransportStage::Transfer));
    }

    std::unique_ptr<ssl::context> tls; // before the stream, which keeps a reference to it
    tcp::resolver resolver;
    Stream ws;
    net::steady_timer closeWatch;
    Rendezvous rendezvous;

    // I/O thread only, or handed over through the rendezvous (a waiter reads them once its
    // operation has completed).
    UpgradeRequest request;
    websocket::response_type response;
    std::vector<unsigned char> readBuffer;
    size_t readWanted = 0;
    size_t readFilled = 0;
    boost::system::error_code deferredReadError;
    std::vector<unsigned char> writeBuffer;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE lastPieceType = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;
    bool readPending = false;
    bool watching = false; // the close watch's timer is set
    bool writing = false;  // a send of ours is on the connection
    CloseState closeState = CloseState::None;
    std::optional<std::chrono::steady_clock::time_point> closeDeadline;
    size_t closeFrameLeft = 0; // bytes of the close frame still being written

    mutable std::mutex stateMutex; // guards the fields below
    Timeouts timeouts;
    ResponseHead responseHead;
    bool upgraded = false;
    bool sendClosed = false;
    bool receiveClosed = false;
    std::optional<CloseStatus> peerClose;
    CloseFrame closeFrame = CloseFrame::Unsent;
    DWORD closeFrameError = ERROR_SUCCESS;
    std::condition_variable closeFrameChanged;
};

} // namespace

std::shared_ptr<WebSocketTransport> WebSocketTransport::Create(bool secure)
{
    if (secure)
        return std::make_shared<Engine<TlsStream>>();
    return std::make_shared<Engine<PlainStream>>();
}

} // namespace WinPort::WinHttp
