#pragma once
// A socket address (IPv4 or IPv6) with its numeric text.
#include <cstdint>
#include <string>
#include <sys/socket.h>

// Exported from libWinPort.so (which hides its engines otherwise) for the test suites and fuzz
// targets that drive this piece directly; not part of the library's interface.
#pragma GCC visibility push(default)

namespace WinPort::Ftp {

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    uint16_t Port() const;
    void SetPort(uint16_t port);
    // "127.0.0.1" or "::1", without the port.
    std::string Text() const;
    // Same host, whatever the ports.
    bool SameHost(const Address& other) const;
};

} // namespace WinPort::Ftp

#pragma GCC visibility pop
