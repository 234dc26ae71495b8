/*
 * Wraps non-blocking TCP sockets so that connecting, accepting, sending and receiving can time out
 * or be cancelled. Send and Receive try the system call first and wait only when it would block;
 * Accept waits first, and Connect waits for an attempt already begun. These waits end in PollFor,
 * which watches the socket and the cancel events together. FromErrno turns system errors into the
 * module's own, with a fallback that each caller picks.
 */
#include "Socket.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace WinPort::Ftp {

namespace {

Error FromErrno(int code, Error otherwise)
{
    switch (code) {
    case ECONNRESET:
        return Error::ConnectionReset;
    case EPIPE:
    case ECONNABORTED:
    case ENOTCONN:
    case ESHUTDOWN:
        return Error::ConnectionAborted;
    case ETIMEDOUT:
        return Error::Timeout;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return Error::OutOfResources;
    default:
        return otherwise;
    }
}

// EINTR is included because an interrupted call has not failed: the caller's loop simply waits and
// tries again.
bool WouldBlock(int code)
{
    return code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
}

// SOCK_NONBLOCK makes calls return at once, which leaves the waiting to PollFor. SOCK_CLOEXEC
// keeps the descriptor out of programs started with exec.
int NewSocket(int family)
{
    return socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
}

} // namespace

int PollMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    // One poll waits at most an hour, so that "no time-out" values fit poll's int.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, 3600 * 1000));
}

bool Wait::Cancelled() const
{
    for (const PollEvent* event : cancel)
        if (event && event->IsSet())
            return true;
    return false;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far must be closed before it is overwritten, or it would leak.
        // Setting the other one to -1 leaves a single owner.
        Close();
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

void Socket::Close()
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

Error PollFor(int fd, short events, const Wait& wait)
{
    // Fixed once for the whole call, so interrupted polls and the one-hour limit of a single poll
    // do not stretch the time-out.
    const auto deadline = std::chrono::steady_clock::now() + wait.timeout;
    // poll skips entries with a negative descriptor, so unused cancel slots can stay in the array.
    pollfd fds[3] = {{fd, events, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
    for (size_t i = 0; i < wait.cancel.size(); ++i)
        if (wait.cancel[i])
            fds[i + 1].fd = wait.cancel[i]->Fd();
    for (;;) {
        if (wait.Cancelled())
            return Error::Cancelled;
        const int left = PollMilliseconds(deadline);
        // With a time-out of zero this returns Timeout without polling, even if the descriptor is
        // ready.
        if (left <= 0)
            return Error::Timeout;
        int ready = poll(fds, 3, left);
        if (ready < 0 && errno != EINTR)
            return FromErrno(errno, Error::OutOfResources);
        // Checked before readiness, so a cancel wins when both arrive together.
        if (wait.Cancelled())
            return Error::Cancelled;
        // Errors and hang-ups count as ready: the next call on the socket reports them.
        if (ready > 0 && fds[0].revents != 0)
            return Error::None;
    }
}

Error Socket::WaitFor(short events, const Wait& wait) const
{
    return PollFor(fd, events, wait);
}

Error Socket::Connect(const Address& to, const Wait& wait, Socket& out)
{
    if (wait.Cancelled())
        return Error::Cancelled;
    Socket s(NewSocket(to.Family()));
    if (!s.IsOpen())
        return FromErrno(errno, Error::OutOfResources);
    int one = 1;
    setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s.fd, reinterpret_cast<const sockaddr*>(&to.storage), to.length) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect. The socket becomes writable
        // when the attempt ends, whether it worked or not, and SO_ERROR then tells which.
        if (errno != EINPROGRESS)
            return FromErrno(errno, Error::CannotConnect);
        if (Error e = s.WaitFor(POLLOUT, wait); e != Error::None)
            return e;
        int code = 0;
        socklen_t length = sizeof code;
        getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &code, &length);
        if (code != 0)
            return code == ETIMEDOUT ? Error::Timeout : Error::CannotConnect;
    }
    // Assigned only on success; on the earlier returns the local socket closes itself and out
    // stays as it was.
    out = std::move(s);
    return Error::None;
}

Error Socket::Listen(const Address& local, Socket& out)
{
    Socket s(NewSocket(local.Family()));
    if (!s.IsOpen())
        return FromErrno(errno, Error::OutOfResources);
    Address any = local;
    // Port 0 lets the system choose; LocalAddress of the listening socket then tells which port it
    // got.
    any.SetPort(0);
    if (bind(s.fd, reinterpret_cast<const sockaddr*>(&any.storage), any.length) != 0 || listen(s.fd, 4) != 0)
        return FromErrno(errno, Error::CannotConnect);
    out = std::move(s);
    return Error::None;
}

Error Socket::Accept(const Wait& wait, Socket& out, Address& peer) const
{
    for (;;) {
        if (Error e = WaitFor(POLLIN, wait); e != Error::None)
            return e;
        peer = Address{};
        // accept4 reads this length as the room available and overwrites it with the length used,
        // so it is set anew for each attempt.
        peer.length = sizeof peer.storage;
        int accepted = accept4(fd, reinterpret_cast<sockaddr*>(&peer.storage), &peer.length,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0) {
            int one = 1;
            setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            out = Socket(accepted);
            return Error::None;
        }
        // ECONNABORTED means that a waiting connection went away before it was taken; the listener
        // still works, so the loop waits for the next one.
        if (!WouldBlock(errno) && errno != ECONNABORTED)
            return FromErrno(errno, Error::CannotConnect);
    }
}

Error Socket::Send(const void* data, size_t size, const Wait& wait)
{
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        if (wait.Cancelled())
            return Error::Cancelled;
        // MSG_NOSIGNAL makes a closed connection show up as EPIPE instead of a SIGPIPE that could
        // end the process. A send may take only part of the data, and the loop goes on with the
        // rest.
        ssize_t sent = send(fd, next, size, MSG_NOSIGNAL);
        if (sent > 0) {
            next += sent;
            size -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && !WouldBlock(errno))
            return FromErrno(errno, Error::ConnectionAborted);
        if (Error e = WaitFor(POLLOUT, wait); e != Error::None)
            return e;
    }
    return Error::None;
}

Error Socket::Receive(void* buffer, size_t size, size_t& received, const Wait& wait)
{
    received = 0;
    for (;;) {
        if (wait.Cancelled())
            return Error::Cancelled;
        ssize_t got = recv(fd, buffer, size, 0);
        if (got >= 0) {
            received = static_cast<size_t>(got);
            return Error::None;
        }
        if (!WouldBlock(errno))
            return FromErrno(errno, Error::ConnectionAborted);
        if (Error e = WaitFor(POLLIN, wait); e != Error::None)
            return e;
    }
}

void Socket::ShutdownSend()
{
    // Closes the sending direction only; data from the peer can still be received.
    if (fd >= 0)
        shutdown(fd, SHUT_WR);
}

namespace {

Address QueryAddress(int fd, int (*query)(int, sockaddr*, socklen_t*))
{
    Address a;
    // The query reads the length as the size of the buffer and replaces it with the real one. A
    // failed query gives an empty Address.
    a.length = sizeof a.storage;
    if (query(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0)
        a = Address{};
    return a;
}

} // namespace

Address Socket::LocalAddress() const
{
    return QueryAddress(fd, &getsockname);
}

Address Socket::PeerAddress() const
{
    return QueryAddress(fd, &getpeername);
}

} // namespace WinPort::Ftp
