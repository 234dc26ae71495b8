#pragma once
// The WebSocket stream's next layer, which lets the engine watch the stream's own writes.
#include "AsioConfig.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <utility>

namespace WinPort::WinHttp {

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
        if (!observer || !observer->WriteStarting(boost::asio::buffer_size(buffers)))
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
void async_teardown(boost::beast::role_type role, ObservedLayer<Next>& layer, Handler&& handler)
{
    using boost::beast::websocket::async_teardown;
    async_teardown(role, layer.next_layer(), std::forward<Handler>(handler));
}

} // namespace WinPort::WinHttp
