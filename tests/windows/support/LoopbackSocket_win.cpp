// The loopback sockets of the test peers through Winsock.
#include "LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

namespace NyxTest::Loopback {

namespace {

// These functions give the test peers blocking IPv4 stream sockets over Winsock. Listen and
// Connect create sockets through NewSocket, which starts Winsock first; the other functions work
// on the sockets those two and Accept return. Callers see only the neutral Socket type, with kNone
// for failure, and must hand each socket to Close.
struct Winsock {
    Winsock()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
};

SOCKET Native(Socket socket)
{
    return static_cast<SOCKET>(socket);
}

Socket Ours(SOCKET socket)
{
    return socket == INVALID_SOCKET ? kNone : static_cast<Socket>(socket);
}

SOCKET NewSocket()
{
    // A function-local static is initialised once even when threads race, so Winsock is up before
    // the first socket call.
    static const Winsock started;
    return ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
}

} // namespace

Socket Listen(int& port)
{
    const SOCKET s = NewSocket();
    // The zeroed port lets the system choose a free one, which getsockname then reads back for the
    // caller.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 4);
    int length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    port = ntohs(a.sin_port);
    return Ours(s);
}

bool Readable(Socket socket, int milliseconds)
{
    WSAPOLLFD p{Native(socket), POLLRDNORM, 0};
    // A hang-up or an error also counts, so true means that a read will not wait, not that bytes
    // have arrived.
    return WSAPoll(&p, 1, milliseconds) > 0;
}

Socket Accept(Socket listener, int milliseconds, const std::atomic<bool>& stop)
{
    // Waiting in slices lets `stop` be noticed within about 50 ms. The limit is rounded up to
    // whole slices: 120 ms allows three, or 150 ms.
    constexpr int kSlice = 50;
    for (int waited = 0; waited < milliseconds && !stop.load(); waited += kSlice)
        if (Readable(listener, kSlice))
            return Ours(accept(Native(listener), nullptr, nullptr));
    return kNone;
}

Socket Connect(const std::string& address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    // Only a numeric IPv4 address passes; a name such as localhost gives kNone before any socket
    // is made.
    if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
        return kNone;
    const SOCKET s = NewSocket();
    if (connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        closesocket(s);
        return kNone;
    }
    return Ours(s);
}

long Receive(Socket socket, char* buffer, size_t size)
{
    // The size is capped because recv takes an int. 0 means the peer closed its side, and a
    // negative result means an error.
    return recv(Native(socket), buffer, static_cast<int>(std::min<size_t>(size, INT_MAX)), 0);
}

void SendAll(Socket socket, const std::string& bytes)
{
    // send may take only part: if 400 of 1000 bytes go out, the next round sends 600 from offset
    // 400. An error ends the loop without telling the caller.
    for (size_t done = 0; done < bytes.size();) {
        const int n = send(Native(socket), bytes.data() + done,
                           static_cast<int>(std::min<size_t>(bytes.size() - done, INT_MAX)), 0);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void Close(Socket socket)
{
    if (socket != kNone)
        closesocket(Native(socket));
}

} // namespace NyxTest::Loopback
