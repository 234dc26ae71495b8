/*
 * Reads and changes a socket address by viewing its storage as the IPv4 or IPv6 structure its
 * family names. Each method tests the family before choosing a view; for another family the port
 * is 0, the text empty, and SetPort changes nothing.
 */
#include "Address.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>

namespace WinPort::Ftp {

namespace {
const sockaddr_in& V4(const Address& a)
{
    return reinterpret_cast<const sockaddr_in&>(a.storage);
}
const sockaddr_in6& V6(const Address& a)
{
    return reinterpret_cast<const sockaddr_in6&>(a.storage);
}
} // namespace

uint16_t Address::Port() const
{
    // Ports are stored in network byte order, hence the conversion here and its reverse in
    // SetPort.
    if (Family() == AF_INET)
        return ntohs(V4(*this).sin_port);
    if (Family() == AF_INET6)
        return ntohs(V6(*this).sin6_port);
    return 0;
}

void Address::SetPort(uint16_t port)
{
    if (Family() == AF_INET)
        reinterpret_cast<sockaddr_in&>(storage).sin_port = htons(port);
    else if (Family() == AF_INET6)
        reinterpret_cast<sockaddr_in6&>(storage).sin6_port = htons(port);
}

std::string Address::Text() const
{
    // Sized for the longest IPv6 text, which also covers IPv4; zeroed so that it is a valid empty
    // string if nothing is written.
    char text[INET6_ADDRSTRLEN] = {};
    if (Family() == AF_INET)
        inet_ntop(AF_INET, &V4(*this).sin_addr, text, sizeof text);
    else if (Family() == AF_INET6)
        inet_ntop(AF_INET6, &V6(*this).sin6_addr, text, sizeof text);
    return text;
}

bool Address::SameHost(const Address& other) const
{
    if (Family() != other.Family())
        return false;
    if (Family() == AF_INET)
        return V4(*this).sin_addr.s_addr == V4(other).sin_addr.s_addr;
    if (Family() == AF_INET6)
        return std::memcmp(&V6(*this).sin6_addr, &V6(other).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

} // namespace WinPort::Ftp
