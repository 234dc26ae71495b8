#pragma once
// TCP sockets on 127.0.0.1 for test peers that run inside the test process (the scripted FTP peer),
// the same on both builds: POSIX sockets on Linux, Winsock on Windows.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace NyxTest::Loopback {

// A socket, or kNone.
using Socket = intptr_t;
inline constexpr Socket kNone = -1;

// A listener on 127.0.0.1 at a port the OS chooses (written to `port`).
Socket Listen(int& port);
// The next connection to `listener`, or kNone when none comes within the time or once `stop` is set.
Socket Accept(Socket listener, int milliseconds, const std::atomic<bool>& stop);
// A connection to an IPv4 address and port, or kNone.
Socket Connect(const std::string& address, int port);
// True once the socket has something to read (or its end) within the time.
bool Readable(Socket socket, int milliseconds);
// What came, up to `size` bytes: 0 at the end, -1 on an error.
long Receive(Socket socket, char* buffer, size_t size);
// Sends all of it, or stops at the first failure.
void SendAll(Socket socket, const std::string& bytes);
// Closes it; kNone is left alone.
void Close(Socket socket);

} // namespace NyxTest::Loopback
