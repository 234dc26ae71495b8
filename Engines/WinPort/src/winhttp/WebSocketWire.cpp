/*
 * Shares one socket between callers' direct sends and the engine's handlers by three fields under
 * one mutex: shut, ours and streamWrites. A TrySend that ends as Handed leaves ours set, so a
 * handler must write the remaining bytes and then call Release, or the wire stays Busy.
 */
#include "WebSocketWire.h"

#include "AsioConfig.h"

#include <boost/asio/io_context.hpp>

#include <cassert>
#include <cerrno>

#include <sys/socket.h>

namespace WinPort::WinHttp {

void Wire::Attach(int fd)
{
    std::lock_guard lock(mutex);
    // A wire shut before this call stays without a socket, so a late attach cannot reopen it to
    // callers.
    if (!shut)
        socket = fd;
}

Wire::Result Wire::TrySend(const void* frame, size_t size)
{
    std::lock_guard lock(mutex);
    if (shut || socket < 0)
        return {Outcome::Shut};
    if (ours || streamWrites > 0)
        return {Outcome::Busy};
    ssize_t sent;
    do
        sent = ::send(socket, frame, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent == static_cast<ssize_t>(size))
        return {Outcome::Sent, size};
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        return {Outcome::Failed, 0, errno};
    // Set under the same lock as the send, so nothing slips in behind a partial frame: 40 of 100
    // bytes taken gives Handed with sent 40, a full socket buffer Handed with 0.
    ours = true;
    return {Outcome::Handed, sent < 0 ? 0 : static_cast<size_t>(sent)};
}

void Wire::Shut()
{
    std::lock_guard lock(mutex);
    shut = true;
    socket = -1;
}

Wire::Outcome Wire::Claim()
{
    assert(io.get_executor().running_in_this_thread());
    std::lock_guard lock(mutex);
    if (shut)
        return Outcome::Shut;
    if (ours || streamWrites > 0)
        return Outcome::Busy;
    ours = true;
    return Outcome::Handed;
}

void Wire::Release()
{
    assert(io.get_executor().running_in_this_thread());
    std::lock_guard lock(mutex);
    assert(ours);
    ours = false;
}

bool Wire::BeginStreamWrite()
{
    assert(io.get_executor().running_in_this_thread());
    std::lock_guard lock(mutex);
    if (ours)
        return false;
    ++streamWrites;
    return true;
}

void Wire::EndStreamWrite()
{
    assert(io.get_executor().running_in_this_thread());
    std::lock_guard lock(mutex);
    assert(streamWrites > 0);
    --streamWrites;
}

} // namespace WinPort::WinHttp
