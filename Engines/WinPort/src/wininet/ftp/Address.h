#pragma once
// A socket address (IPv4 or IPv6) with its numeric text.
#include <cstdint>
#include <string>
#include <sys/socket.h>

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
