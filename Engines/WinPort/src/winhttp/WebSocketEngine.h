#pragma once
// The engine: Boost.Beast's WebSocket stream over Asio, plain or over OpenSSL, on an Asio context
// of its own that no thread of its own runs. Callers' threads post work and wait on the
// rendezvous, and the waiter that finds nobody running the context runs it while it waits (it
// "drives" it, Rendezvous.h): the receiving caller is the thread that waits for its socket and
// parses what comes, as a reader of its own would. The stream is touched only by the handlers, and
// those run one at a time on the one thread driving, which is what lets one send and one receive
// run at once from two threads. The one exception passes the stream by: over a plain connection a
// send frames its message itself and puts the frame straight onto the socket when the wire is free
// (WebSocketWire.h); only what the socket does not take at once goes through the handlers.
// Nothing runs while nobody waits: work left over when the last waiter returns (the rest of a
// close handshake, a released read) goes on when the next call waits, and an abort runs the
// context to its end itself, so that the connection is closed and every handler, holding the
// engine, has let go of it. A driver holds the engine meanwhile, so that no handler can destroy it
// (and its context) inside the context's own run.
// The members that start the stream's operations are defined by what they do, in translation units
// of their own that instantiate them (WebSocketConnecting.cpp, WebSocketTransfer.cpp,
// WebSocketClosing.cpp, and the upgrade, the heaviest, once per stream in WebSocketUpgradePlain.cpp
// and WebSocketUpgradeTls.cpp): each of the stream's heavy operations is compiled once, and no one
// unit has to hold all of them.
#include "WebSocketTransport.h"
#include "AsioConfig.h"

#include "ObservedLayer.h"
#include "Rendezvous.h"
#include "TransportErrors.h"
#include "WebSocketFrames.h"
#include "WebSocketHandshake.h"
#include "WebSocketTls.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <type_traits>

namespace WinPort::WinHttp::WebSocketEngine {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using Slot = Rendezvous::Slot;

using PlainStream = websocket::stream<ObservedLayer<beast::tcp_stream>>;
using TlsStream = websocket::stream<ObservedLayer<beast::ssl_stream<beast::tcp_stream>>>;

// WinHTTP's default close time-out: how long Close waits for the peer's close frame, and how long a
// close handshake or failure that the engine began by itself waits for the server to end the TCP
// connection (the server closes first; one that never does must not hold the receive for ever).
inline constexpr DWORD kCloseTimeoutMs = 10000;
// How often a pending receive checks whether the engine has begun closing by itself.
inline constexpr auto kCloseWatchPeriod = std::chrono::milliseconds(250);
// Large enough that a typical message leaves in one write (Beast masks through this buffer).
inline constexpr size_t kWriteBufferBytes = 64 * 1024;
// A receive hands out at most this much at once, whatever the caller's buffer: the engine holds a
// buffer of the piece's size, and a caller's buffer of gigabytes must not become one.
inline constexpr DWORD kMaxPieceBytes = 1 << 20;
// A read off the connection takes up to this much of the message at once, however small the
// receive it serves, so that the receives after it are served from memory.
inline constexpr DWORD kReadAheadBytes = 64 * 1024;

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
    Engine();

    DWORD Open(UpgradeRequest upgrade) override;

    DWORD AwaitResponse(ResponseHead& head, bool& upgraded) override;

    // A piece comes out of what the last read off the connection brought in while any of it is
    // left, without running the context; only then does the caller read on.
    DWORD Receive(void* buffer, DWORD size, DWORD& bytesRead, WINHTTP_WEB_SOCKET_BUFFER_TYPE& type) override;

    DWORD Send(WINHTTP_WEB_SOCKET_BUFFER_TYPE type, const void* data, DWORD size) override;

    // Returns once the close frame is written (or its write failed), as the synchronous call does:
    // a handle closed right after it must not take the frame with it.
    DWORD Shutdown(USHORT status, std::string reason) override;

    DWORD Close(USHORT status, std::string reason) override;

    std::optional<CloseStatus> PeerCloseStatus() const override
    {
        std::lock_guard lock(stateMutex);
        return peerClose;
    }

    void Abort() override { AbortWith(ERROR_WINHTTP_OPERATION_CANCELLED); }

  private:
    Stream MakeStream();
    // Whether this thread is running this engine's context (is in one of its handlers).
    bool Driving() const { return rendezvous.Driving(); }

    // The handlers read on until `size` bytes of the message are held (unless it ends first),
    // taking what else has come of it as far as the buffer goes, for this and the next receives.
    DWORD ReadOn(DWORD size);

    // Work that the drain of an abort refuses is dropped: the wait that follows ends at once.
    template <class Work> void Post(Work work)
    {
        rendezvous.Post([self = this->shared_from_this(), work = std::move(work)]() mutable { work(*self); });
    }

    DWORD Refusal() const
    {
        DWORD aborted = rendezvous.AbortError();
        return aborted != ERROR_SUCCESS ? aborted : static_cast<DWORD>(ERROR_INVALID_OPERATION);
    }

    // A connection whose operation timed out is in an unknown state: drop it. The waiter holds the
    // engine while it may be running the context.
    Rendezvous::Result Await(Slot slot)
    {
        auto keep = this->shared_from_this();
        Rendezvous::Result result = rendezvous.Wait(slot);
        if (result.error == ERROR_WINHTTP_TIMEOUT)
            AbortWith(ERROR_WINHTTP_CONNECTION_ERROR);
        return result;
    }

    // A close frame's write (ours, or the answer to the peer's), bounded like a send.
    DWORD AwaitCloseFrame(DWORD timeoutMs);
    // With stateMutex held.
    bool CloseFrameSettled() const { return closeFrame == CloseFrame::Sent || closeFrame == CloseFrame::Failed; }
    void AbortWith(DWORD error);

    // A plain connection's send: the frame goes onto the socket from the caller's thread if it
    // can, else (the rest of it) from a handler.
    DWORD SendFrame(bool text, bool last, const void* data, DWORD size, DWORD timeoutMs);
    // A send that the stream refused, or that was not made because the connection is closing or
    // closed: after the peer's close frame a closed send channel, otherwise a lost connection.
    DWORD ClosedSendError() const;

    std::shared_ptr<void> KeepAlive() override { return this->shared_from_this(); }

    // Handlers from here on (the thread driving the context).

    bool Stopped(Slot slot)
    {
        DWORD aborted = rendezvous.AbortError();
        if (aborted == ERROR_SUCCESS)
            return false;
        rendezvous.Complete(slot, aborted);
        return true;
    }

    void FailOpen(DWORD error);
    void StartResolve(UpgradeRequest upgrade);
    void OnResolved(const boost::system::error_code& error, const tcp::resolver::results_type& endpoints);
    void OnConnected(const boost::system::error_code& error);
    void StartUpgrade();
    void OnHandshake(const boost::system::error_code& error);

    // `held`: bytes of the message at the buffer's front that the receiving caller has not taken.
    void StartRead(DWORD size, size_t held);

    // A piece fills the buffer unless the message ends first: the engine returns data as it comes
    // off the connection, but a fragment piece must mean "more of this message follows". (Wine's
    // WinHTTP was seen to end a piece at each frame instead; callers cannot tell the difference.)
    void ReadMore();
    void OnRead(const boost::system::error_code& error, size_t bytes);

    // The peer's close frame: either this read met it, or our own close handshake consumed it
    // before this read began, or the server never closed the TCP connection after it.
    bool ReadEndsWithClose(const boost::system::error_code& error) const;

    // The engine failed the connection (a frame RFC 6455 forbids, text that is no UTF-8, a close
    // status we refuse): the server sent invalid data, for which the platform documents
    // ERROR_WINHTTP_INVALID_SERVER_RESPONSE. The engine's own error says so too, unless our close
    // status check or the bounded teardown ended the connection instead.
    DWORD ReadError(const boost::system::error_code& error) const;

    void SetCloseState(CloseState next)
    {
        assert(Driving());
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
    void OnControlFrame(websocket::frame_type kind);

    // Fails the connection with a protocol error before the engine can echo the status: our close
    // frame goes straight onto the connection when nothing else is being written to it (over TLS it
    // cannot, and the connection just ends), then both directions are shut, so that the engine's own
    // answer fails and the pending read ends.
    void RefuseClose();

    // While a read is pending: once the engine has begun closing by itself (the peer's close frame,
    // or a failure it found), the server gets kCloseTimeoutMs to end the connection; then we end it.
    // The watch runs on its period while reads follow each other, so that a busy connection does not
    // pay for a timer on every piece; it stops at a look that finds no read pending.
    void WatchClosing();
    void OnCloseWatch();

    void EndWatch() { readPending = false; }

    void RecordPeerClose();
    void StartWrite(bool text, bool last);
    // The frame in writeBuffer from byte `sent` on; `claimed`: the wire is ours already.
    void WriteRest(size_t sent, bool claimed);
    void OnWritten(const boost::system::error_code& error);
    DWORD StartClosing(USHORT status, std::string reason);

    // The stream writes a close frame (ours, its answer to the peer's, or the one it fails the
    // connection with) only once it has left the open state; other writes are the upgrade request
    // (before it), pings, and the rest of a message of ours that was on the connection when the peer
    // began to close.
    bool WriteStarting(size_t bytes) override;

    void WriteDone(const boost::system::error_code& error, size_t bytes) override;

    void SettleCloseFrame(CloseFrame state, DWORD error);

    DWORD WriteError(const boost::system::error_code& error) const;

    void OnClosed(const boost::system::error_code& error);

    std::unique_ptr<ssl::context> tls; // before the stream, which keeps a reference to it
    net::io_context io{1}; // every operation of this engine; run by one waiter at a time
    tcp::resolver resolver;
    Wire wire; // before the stream, whose next layer refers to it
    Stream ws;
    net::steady_timer closeWatch;
    Rendezvous rendezvous;

    // The receiving caller's (one at a time): what of the last read it has not handed out yet.
    std::mutex receiveMutex;
    size_t heldOffset = 0;
    size_t heldBytes = 0;
    WINHTTP_WEB_SOCKET_BUFFER_TYPE heldType = WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE;

    // Handlers only, or handed over through the rendezvous (a waiter reads them once its operation
    // has completed).
    UpgradeRequest request;
    websocket::response_type response;
    std::vector<unsigned char> readBuffer;
    size_t readWanted = 0;
    size_t readFilled = 0;
    boost::system::error_code deferredReadError;
    std::vector<unsigned char> writeBuffer;
    // The sending caller's (one at a time): a fragment of ours went out, so the next frame goes on
    // with its message.
    bool sendContinues = false;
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
    CloseFrame closeFrame = CloseFrame::Unsent; // a settled one completes Slot::CloseFrame
    DWORD closeFrameError = ERROR_SUCCESS;
};

} // namespace WinPort::WinHttp::WebSocketEngine
