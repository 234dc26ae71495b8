#pragma once
// WinPort's own I/O thread for WinHTTP: one Asio context, run by one thread for the whole process,
// started on first use and stopped at unload. Every network operation of every WebSocket runs on
// it, so the engine's streams are only ever touched by that thread.
namespace boost::asio {
class io_context;
}

namespace WinPort::WinHttp {

boost::asio::io_context& IoContext();
// Whether the caller is that thread (for the asserts of the functions that only it may run).
bool OnIoThread();

} // namespace WinPort::WinHttp
