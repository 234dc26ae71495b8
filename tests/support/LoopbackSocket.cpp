/*
 * Wraps POSIX TCP sockets on IPv4 for peers living in the test process. Listen reports the port
 * that a client then connects to, and Accept waits in short slices so that another thread can end
 * it through `stop`. Sockets are plain numbers with no owner, so whoever receives one must pass it
 * to Close.
 */
#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NyxTest::Loopback {

Socket Listen(int& port)
{
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `a` is still 0, which makes the kernel pick a free one; getsockname below reads
    // it back.
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 4);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return s;
}

bool Readable(Socket socket, int milliseconds)
{
    pollfd p{static_cast<int>(socket), POLLIN, 0};
    return poll(&p, 1, milliseconds) > 0;
}

Socket Accept(Socket listener, int milliseconds, const std::atomic<bool>& stop)
{
    constexpr int kSlice = 50;
    // `stop` is checked between slices, so it takes effect within about 50 ms. Time is counted in
    // whole slices: 120 ms allows three, up to 150 ms.
    for (int waited = 0; waited < milliseconds && !stop.load(); waited += kSlice)
        if (Readable(listener, kSlice))
            return accept4(static_cast<int>(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return kNone;
}

Socket Connect(const std::string& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        return kNone;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return kNone;
    }
    return s;
}

long Receive(Socket socket, char* buffer, size_t size)
{
    return static_cast<long>(recv(static_cast<int>(socket), buffer, size, 0));
}

void SendAll(Socket socket, const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would kill the test process.
        ssize_t n = send(static_cast<int>(socket), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void Close(Socket socket)
{
    if (socket != kNone)
        close(static_cast<int>(socket));
}

} // namespace NyxTest::Loopback
