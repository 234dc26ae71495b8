#include "PollEvent.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace WinPort::Ftp {

PollEvent::PollEvent() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PollEvent::~PollEvent()
{
    if (fd >= 0)
        close(fd);
}

void PollEvent::Set()
{
    if (set.exchange(true, std::memory_order_acq_rel))
        return;
    // The counter is never read back, so it stays readable (POLLIN) for every later poll.
    uint64_t one = 1;
    if (fd >= 0) [[maybe_unused]]
        auto written = write(fd, &one, sizeof one);
}

} // namespace WinPort::Ftp
