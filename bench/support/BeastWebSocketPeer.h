#pragma once
// The peers of the WebSocket benchmarks, written straight on Boost.Beast's synchronous stream: an
// echo server in the benchmark's own process (one thread per connection, so that it is never the
// bottleneck of a client), and the client a user of the engine would write, one blocking write
// and one blocking read per round trip.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace NyxBench {

namespace beast_peer {
namespace net = boost::asio;
namespace websocket = boost::beast::websocket;
using tcp = net::ip::tcp;
} // namespace beast_peer

// Echoes every message back as it came (text as text), on 127.0.0.1 and a port the OS chooses.
class BeastEchoServer {
  public:
    BeastEchoServer() : acceptor(context, {beast_peer::net::ip::make_address("127.0.0.1"), 0})
    {
        port = acceptor.local_endpoint().port();
        acceptThread = std::thread([this] { AcceptAll(); });
    }
    ~BeastEchoServer()
    {
        stopping = true;
        {
            // Wakes the accept with a connection of our own, then ends every session still open.
            beast_peer::net::io_context waker;
            beast_peer::tcp::socket knock(waker);
            boost::system::error_code ignored;
            knock.connect({beast_peer::net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                          ignored);
            acceptThread.join();
        }
        {
            std::lock_guard lock(mutex);
            for (int fd : openSockets)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (std::thread& session : sessions)
            session.join();
    }
    BeastEchoServer(const BeastEchoServer&) = delete;
    BeastEchoServer& operator=(const BeastEchoServer&) = delete;

    int Port() const { return port; }

  private:
    void AcceptAll()
    {
        for (;;) {
            boost::system::error_code error;
            beast_peer::tcp::socket socket(context);
            acceptor.accept(socket, error);
            if (stopping || error)
                return;
            std::lock_guard lock(mutex);
            openSockets.push_back(socket.native_handle());
            sessions.emplace_back([this, s = std::make_shared<beast_peer::tcp::socket>(std::move(socket))] {
                Echo(std::move(*s));
            });
        }
    }

    void Echo(beast_peer::tcp::socket socket)
    {
        const int fd = socket.native_handle();
        boost::system::error_code error;
        socket.set_option(beast_peer::tcp::no_delay(true), error);
        beast_peer::websocket::stream<beast_peer::tcp::socket> ws(std::move(socket));
        ws.read_message_max(std::numeric_limits<std::uint64_t>::max());
        ws.auto_fragment(false);
        ws.accept(error);
        boost::beast::flat_buffer buffer;
        while (!error) {
            ws.read(buffer, error);
            if (error)
                break;
            ws.text(ws.got_text());
            ws.write(buffer.data(), error);
            buffer.clear();
        }
        std::lock_guard lock(mutex); // before the socket closes and its number can be reused
        std::erase(openSockets, fd);
    }

    beast_peer::net::io_context context;
    beast_peer::tcp::acceptor acceptor;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    std::mutex mutex; // guards the two lists
    std::vector<int> openSockets;
    std::vector<std::thread> sessions;
};

// One connection to 127.0.0.1:port; RoundTrip sends a text message and reads its echo.
class BeastClient {
  public:
    explicit BeastClient(int port) : ws(context)
    {
        beast_peer::tcp::socket& socket = ws.next_layer();
        socket.connect({beast_peer::net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        socket.set_option(beast_peer::tcp::no_delay(true));
        ws.read_message_max(std::numeric_limits<std::uint64_t>::max());
        ws.auto_fragment(false);
        ws.handshake("127.0.0.1:" + std::to_string(port), "/");
        ws.text(true);
    }
    ~BeastClient()
    {
        boost::system::error_code ignored;
        ws.close(beast_peer::websocket::close_code::normal, ignored);
    }
    BeastClient(const BeastClient&) = delete;
    BeastClient& operator=(const BeastClient&) = delete;

    // The echo's size (the caller checks it).
    size_t RoundTrip(const std::string& text)
    {
        ws.write(beast_peer::net::buffer(text));
        buffer.clear();
        return ws.read(buffer);
    }

  private:
    beast_peer::net::io_context context;
    beast_peer::websocket::stream<beast_peer::tcp::socket> ws;
    boost::beast::flat_buffer buffer;
};

} // namespace NyxBench
