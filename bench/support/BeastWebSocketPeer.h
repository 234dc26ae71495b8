#pragma once
// The peers of the WebSocket benchmarks, written straight on Boost.Beast's synchronous stream: an
// echo server in the benchmark's own process (one thread per connection, so that it is never the
// bottleneck of a client), and the client a user of the engine would write, one blocking write
// and one blocking read per round trip; and that client's messages read on a thread of its own,
// the shape of the library's client, for the floor of that shape.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <condition_variable>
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

// A client of the library's shape with nothing else in its way: the caller writes its message and
// waits, and a thread of the client's own reads each message (Beast's synchronous read) and hands
// it over. The caller's frame, masked once beforehand, goes straight onto the socket, so that the
// reading thread alone uses the stream. Its time beside BeastClient's is the best ratio a client
// that delivers messages on a thread of its own can reach.
class BeastWorkerClient {
  public:
    BeastWorkerClient(int port, const std::string& text) : ws(context), frame(MaskedTextFrame(text))
    {
        beast_peer::tcp::socket& socket = ws.next_layer();
        socket.connect({beast_peer::net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        socket.set_option(beast_peer::tcp::no_delay(true));
        ws.read_message_max(std::numeric_limits<std::uint64_t>::max());
        ws.handshake("127.0.0.1:" + std::to_string(port), "/");
        reader = std::thread([this] { ReadAll(); });
    }
    ~BeastWorkerClient()
    {
        ::shutdown(ws.next_layer().native_handle(), SHUT_RDWR); // ends the reader's read
        reader.join();
    }
    BeastWorkerClient(const BeastWorkerClient&) = delete;
    BeastWorkerClient& operator=(const BeastWorkerClient&) = delete;

    // The echo's size (the caller checks it); 0 once the connection failed.
    size_t RoundTrip()
    {
        std::unique_lock lock(mutex);
        const size_t awaited = arrived + 1;
        lock.unlock();
        const int fd = ws.next_layer().native_handle();
        for (size_t sent = 0; sent < frame.size();) {
            const ssize_t now = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (now <= 0)
                return 0;
            sent += static_cast<size_t>(now);
        }
        lock.lock();
        handed.wait(lock, [&] { return arrived >= awaited || failed; });
        return failed ? 0 : lastSize;
    }

  private:
    void ReadAll()
    {
        boost::beast::flat_buffer buffer;
        for (;;) {
            boost::system::error_code error;
            buffer.clear();
            const size_t size = ws.read(buffer, error);
            {
                std::lock_guard lock(mutex);
                failed = static_cast<bool>(error);
                lastSize = size;
                ++arrived;
            }
            handed.notify_all();
            if (error)
                return;
        }
    }

    // One final text frame of `text`, masked with a fixed key.
    static std::vector<unsigned char> MaskedTextFrame(const std::string& text)
    {
        const unsigned char key[4] = {0x12, 0x34, 0x56, 0x78};
        std::vector<unsigned char> out = {0x81};
        const std::uint64_t size = text.size();
        if (size < 126) {
            out.push_back(static_cast<unsigned char>(0x80 | size));
        } else if (size <= 0xFFFF) {
            out.push_back(0x80 | 126);
            for (int shift = 8; shift >= 0; shift -= 8)
                out.push_back(static_cast<unsigned char>(size >> shift));
        } else {
            out.push_back(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8)
                out.push_back(static_cast<unsigned char>(size >> shift));
        }
        out.insert(out.end(), key, key + 4);
        for (size_t i = 0; i < text.size(); ++i)
            out.push_back(static_cast<unsigned char>(text[i]) ^ key[i % 4]);
        return out;
    }

    beast_peer::net::io_context context;
    beast_peer::websocket::stream<beast_peer::tcp::socket> ws;
    const std::vector<unsigned char> frame;
    std::mutex mutex; // guards the three fields below
    std::condition_variable handed;
    size_t arrived = 0;
    size_t lastSize = 0;
    bool failed = false;
    std::thread reader;
};

} // namespace NyxBench
