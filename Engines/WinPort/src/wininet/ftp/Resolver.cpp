/*
 * Turns a host name and port into socket addresses in up to two attempts. A numeric parse runs on
 * the calling thread; if it fails, a detached helper thread runs the blocking lookup while the
 * caller waits in PollFor. Both threads share one Lookup: the helper fills it and then sets its
 * event, and the caller reads the result only after that.
 */
#include "Resolver.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <thread>

namespace WinPort::Ftp {

namespace {

struct Lookup {
    std::string host;
    std::string service;
    PollEvent done;
    std::mutex guard; // guards code and addresses once `done` may be set
    int code = EAI_FAIL;
    std::vector<Address> addresses;
};

int LookUp(const std::string& host, const std::string& service, int flags, std::vector<Address>& out)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    if (code != 0)
        return code;
    for (addrinfo* a = list; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        Address address;
        std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
        address.length = a->ai_addrlen;
        out.push_back(address);
    }
    freeaddrinfo(list);
    // A list with no IPv4 or IPv6 entry counts as an unknown name, so code 0 means at least one
    // address.
    return out.empty() ? EAI_NONAME : 0;
}

} // namespace

Error Resolve(const std::string& host, uint16_t port, const Wait& wait, std::vector<Address>& out)
{
    out.clear();
    const std::string service = std::to_string(port);
    // AI_NUMERICHOST keeps getaddrinfo from asking a name server, so this call does not wait for
    // the network.
    if (LookUp(host, service, AI_NUMERICHOST | AI_NUMERICSERV, out) == 0)
        return Error::None;
    out.clear();
    if (host.empty())
        return Error::NameNotResolved;

    // The helper owns its share of the lookup, so a caller that gives up early leaves it to finish
    // on its own.
    auto lookup = std::make_shared<Lookup>();
    lookup->host = host;
    lookup->service = service;
    try {
        std::thread([lookup] {
            std::vector<Address> found;
            int code = LookUp(lookup->host, lookup->service, AI_NUMERICSERV, found);
            {
                std::lock_guard lock(lookup->guard);
                lookup->code = code;
                lookup->addresses = std::move(found);
            }
            // Set after the results are stored and the lock is released, so the caller it wakes
            // finds them complete.
            lookup->done.Set();
        }).detach();
    } catch (const std::system_error&) {
        return Error::OutOfResources;
    }
    if (Error e = PollFor(lookup->done.Fd(), POLLIN, wait); e != Error::None)
        return e;
    std::lock_guard lock(lookup->guard);
    if (lookup->code != 0)
        return Error::NameNotResolved;
    out = std::move(lookup->addresses);
    return Error::None;
}

} // namespace WinPort::Ftp
