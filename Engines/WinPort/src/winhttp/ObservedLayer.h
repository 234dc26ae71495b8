#pragma once
// The WebSocket stream's next layer, which lets the engine watch the stream's own writes and keeps
// them from interleaving with the frames callers write straight onto a plain connection.
#include "AsioConfig.h"
#include "WebSocketWire.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace WinPort::WinHttp {

// Told of every write the WebSocket stream makes to the connection, so that the engine learns when
// its close frame is out: the stream's close operation writes the frame and then reads on until the
// peer's answer, and reports only the end of the whole handshake.
class WriteObserver {
  public:
    // Whether this write belongs to the close frame (and is to be reported by WriteDone).
    virtual bool WriteStarting(size_t bytes) = 0;
    virtual void WriteDone(const boost::system::error_code& error, size_t bytes) = 0;
    // What keeps the stream and this layer alive.
    virtual std::shared_ptr<void> KeepAlive() = 0;

  protected:
    ~WriteObserver() = default;
};

// The stream's next layer: passes everything to `Next`, tells the observer of writes, and, given
// the connection's wire, takes its turn on the wire for each of the stream's writes (one that
// finds a frame of the engine's own on the wire waits until WireFree). Each of the stream's write
// operations is wrapped once, in one handler type, so that its writes compile once.
template <class Next> class ObservedLayer {
  public:
    using next_layer_type = Next;
    using executor_type = typename Next::executor_type;

    template <class... Args> explicit ObservedLayer(Args&&... args) : next(std::forward<Args>(args)...) {}

    Next& next_layer() { return next; }
    const Next& next_layer() const { return next; }
    executor_type get_executor() { return next.get_executor(); }
    // `connection`: the wire of a plain connection, which callers may write to; none over TLS.
    void Observe(WriteObserver* writes, Wire* connection)
    {
        observer = writes;
        wire = connection;
    }

    // No caller writes to the socket from now on.
    void ShutWire()
    {
        if (wire)
            wire->Shut();
    }
    // A handler: the writes waiting for the wire try again, in the order they came (one that
    // still finds it taken waits anew).
    void WireFree()
    {
        std::vector<std::function<void()>> ready;
        ready.swap(waiting);
        for (std::function<void()>& retry : ready)
            retry();
    }
    // A handler: `work` runs once the wire may have come free.
    void AwaitWire(std::function<void()> work) { waiting.push_back(std::move(work)); }

    // A plain connection's reads go to its socket itself: the engine sets none of tcp_stream's
    // time-outs, and those are all that stream's own read operation adds, at a cost on every read.
    template <class Buffers, class Handler> void async_read_some(const Buffers& buffers, Handler&& handler)
    {
        if constexpr (std::is_same_v<Next, boost::beast::tcp_stream>)
            next.socket().async_read_some(buffers, std::forward<Handler>(handler));
        else
            next.async_read_some(buffers, std::forward<Handler>(handler));
    }

    template <class Buffers, class Handler> void async_write_some(const Buffers& buffers, Handler&& handler)
    {
        if (wire && !wire->BeginStreamWrite()) {
            auto held = std::make_shared<std::decay_t<Handler>>(std::forward<Handler>(handler));
            return AwaitWire([this, buffers, held] { async_write_some(buffers, std::move(*held)); });
        }
        bool closeFrame = observer && observer->WriteStarting(boost::asio::buffer_size(buffers));
        if (closeFrame && wire) // no data of ours may follow it
            wire->Shut();
        // The stream's next write of the same frame, if any, starts inside its handler: the wire
        // is given up only after it (and the handler may let go of the engine's last owner).
        std::shared_ptr<void> keep = wire ? observer->KeepAlive() : nullptr;
        next.async_write_some(buffers, [this, writes = closeFrame ? observer : nullptr, keep = std::move(keep),
                                        handler = std::forward<Handler>(handler)](
                                           const boost::system::error_code& error, size_t bytes) mutable {
            if (writes)
                writes->WriteDone(error, bytes);
            std::move(handler)(error, bytes);
            if (keep) {
                wire->EndStreamWrite();
                WireFree();
            }
        });
    }

  private:
    Next next;
    WriteObserver* observer = nullptr;
    Wire* wire = nullptr;
    std::vector<std::function<void()>> waiting; // handlers only
};

// The close handshake's teardown is the next layer's own (the TLS shutdown, the TCP one), which
// closes the socket at its end: callers stop writing to it first.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, ObservedLayer<Next>& layer, Handler&& handler)
{
    using boost::beast::websocket::async_teardown;
    layer.ShutWire();
    async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

} // namespace WinPort::WinHttp
