#pragma once
// --max-time: a bound on the whole operation, redirects and body included. A watchdog thread aborts
// the request in flight when the time is up (Abort is the one request call allowed from another
// thread); the command then reports a time-out instead of the abort.
#include <NyxCallback.h>

#include <HttpRequest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace NyxTool {

class Deadline {
  public:
    // Zero: no bound, and no thread.
    explicit Deadline(NyxUtils::TimeDelta limit);
    ~Deadline();
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    // The request that the deadline aborts from now on (null: none). Set it before sending.
    void Watch(NyxWeb::Http::Request* request);
    bool Expired() const;
    NyxUtils::TimeDelta Limit() const { return limit; }

  private:
    void WaitForTheEnd();

    const NyxUtils::TimeDelta limit;
    mutable std::mutex lock; // guards watched, expired and stopping
    std::condition_variable stopped;
    NyxWeb::Http::Request* watched = nullptr;
    bool expired = false;
    bool stopping = false;
    std::thread watchdog;
};

} // namespace NyxTool
