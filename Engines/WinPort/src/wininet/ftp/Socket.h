#pragma once
// A non-blocking TCP socket whose every wait is a poll(2) that also watches up to two cancel events
// and honours a time-out, so that any blocked call can be ended from another thread.
#include "Address.h"
#include "FtpError.h"
#include "PollEvent.h"

#include <array>
#include <chrono>
#include <cstddef>

namespace WinPort::Ftp {

// How long one wait may take and what may end it early.
struct Wait {
    std::chrono::milliseconds timeout;
    std::array<const PollEvent*, 2> cancel{};

    bool Cancelled() const;
};

// What is left of the time until `deadline`, for one poll(2) (at most an hour; 0 once it passed).
int PollMilliseconds(std::chrono::steady_clock::time_point deadline);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT), the time-out passes or a cancel event is
// set.
Error PollFor(int fd, short events, const Wait& wait);

class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd(fd) {}
    Socket(Socket&& other) noexcept : fd(other.fd) { other.fd = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() { Close(); }

    bool IsOpen() const { return fd >= 0; }
    void Close();

    // Connects to one address; the whole attempt is bounded by the wait.
    static Error Connect(const Address& to, const Wait& wait, Socket& out);
    // Listens on the host of `local` with a port the system picks.
    static Error Listen(const Address& local, Socket& out);
    // Takes the next connection of a listening socket.
    Error Accept(const Wait& wait, Socket& out, Address& peer) const;

    // Sends every byte; the time-out applies to each stretch without progress.
    Error Send(const void* data, size_t size, const Wait& wait);
    // Receives what is there, at least one byte; `received` 0 means the peer finished sending.
    Error Receive(void* buffer, size_t size, size_t& received, const Wait& wait);
    // Tells the peer no more data follows (the end of an upload).
    void ShutdownSend();

    Address LocalAddress() const;
    Address PeerAddress() const;

  private:
    Error WaitFor(short events, const Wait& wait) const;
    int fd = -1;
};

} // namespace WinPort::Ftp
