/*
 * Runs a thread that sleeps until the limit passes or the destructor wakes it, and in the first
 * case aborts the watched request.
 */
#include "Deadline.h"

namespace NyxTool {

Deadline::Deadline(NyxUtils::TimeDelta limit) : limit(limit)
{
    if (!limit.IsZero())
        watchdog = std::thread([this] { WaitForTheEnd(); });
}

Deadline::~Deadline()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    stopped.notify_all();
    if (watchdog.joinable())
        watchdog.join();
}

void Deadline::Watch(NyxWeb::Http::Request* request)
{
    std::lock_guard<std::mutex> guard(lock);
    watched = request;
    // A request set after the time ran out is aborted here, since the watchdog has already
    // finished.
    if (expired && watched)
        watched->Abort();
}

bool Deadline::Expired() const
{
    std::lock_guard<std::mutex> guard(lock);
    return expired;
}

void Deadline::WaitForTheEnd()
{
    std::unique_lock<std::mutex> guard(lock);
    if (stopped.wait_for(guard, limit.ToDuration(), [this] { return stopping; }))
        return;
    expired = true;
    if (watched)
        watched->Abort();
}

} // namespace NyxTool
