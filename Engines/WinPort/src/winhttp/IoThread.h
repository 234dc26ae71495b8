#pragma once
// WinPort's own I/O threads for WinHTTP: a few Asio contexts, each run by one thread for the whole
// process, started on first use and stopped at unload. Each WebSocket is given one of them when it
// is made, in turn, and every network operation of that WebSocket runs on that context's thread,
// so that an engine's stream is only ever touched by one thread while the WebSockets of a process
// spread over the processor's cores.
namespace boost::asio {
class io_context;
}

namespace WinPort::WinHttp {

// The context for a new WebSocket.
boost::asio::io_context& IoContext();
// Whether the caller is the thread that runs `context` (for the asserts of the functions that
// only it may run).
bool OnIoThread(boost::asio::io_context& context);

} // namespace WinPort::WinHttp
