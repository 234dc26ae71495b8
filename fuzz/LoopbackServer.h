#pragma once
// A server on 127.0.0.1 for the targets that feed the platform from a socket: it takes one
// connection at a time and lets a handler answer it with the current input. The handler runs on the
// server's own thread; the input it sees is the one given last to Serve.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace NyxFuzz {

class LoopbackServer {
  public:
    // Answers one connection with the input; the server closes the socket afterwards.
    using Handler = std::function<void(int socket, const std::string& input)>;

    // Made once per process and never destroyed: its thread outlives every input.
    static LoopbackServer& Start(Handler handler) { return *new LoopbackServer(std::move(handler)); }

    uint16_t Port() const { return port; }

    void Serve(std::string input)
    {
        std::lock_guard lock(guard);
        current = std::move(input);
    }

    // Waits up to `milliseconds` for the socket to become readable.
    static bool WaitReadable(int socket, int milliseconds)
    {
        pollfd p{socket, POLLIN, 0};
        return ::poll(&p, 1, milliseconds) > 0;
    }

    // Reads until `end` has arrived (a request head); false when the peer stops first.
    static bool ReadUntil(int socket, std::string_view end, std::string& received)
    {
        char buffer[4096];
        while (received.find(end) == std::string::npos && received.size() < 65536) {
            if (!WaitReadable(socket, 5000))
                return false;
            const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            received.append(buffer, static_cast<size_t>(got));
        }
        return received.find(end) != std::string::npos;
    }

    static void SendAll(int socket, std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
    }

    // Ends the sending side, then reads whatever the peer still sends until it closes, so that the
    // close never turns into a reset that could overtake the bytes sent.
    static void FinishAndDrain(int socket)
    {
        ::shutdown(socket, SHUT_WR);
        char buffer[4096];
        while (WaitReadable(socket, 5000) && ::recv(socket, buffer, sizeof buffer, 0) > 0) {
        }
    }

  private:
    explicit LoopbackServer(Handler handler) : handler(std::move(handler))
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            std::perror("fuzz loopback server");
            std::abort();
        }
        port = ntohs(address.sin_port);
        std::thread([this] { Run(); }).detach();
    }

    void Run()
    {
        for (;;) {
            const int socket = ::accept(listener, nullptr, nullptr);
            if (socket < 0)
                continue;
            std::string input;
            {
                std::lock_guard lock(guard);
                input = current;
            }
            handler(socket, input);
            ::close(socket);
        }
    }

    Handler handler;
    int listener = -1;
    uint16_t port = 0;
    std::mutex guard;
    std::string current; // guarded by guard
};

} // namespace NyxFuzz
