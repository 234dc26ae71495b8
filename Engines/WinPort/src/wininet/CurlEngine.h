#pragma once
// The process-wide libcurl engine: one multi handle, so that every request of the process shares
// one pool of kept-alive connections (and the DNS cache), bounded per server. TLS sessions are
// shared through a share handle.
//
// There is no engine thread: the threads that wait for their transfers drive the multi handle
// themselves, one at a time (the leader). A waiting thread that finds another leading waits on its
// own transfer, whose callbacks the leader runs; when the leader stops, it wakes every waiting
// thread so that one of them takes over. So a lone caller reads its body on its own thread, with
// no hand-over between threads. Commands from other threads (a transfer to add, to take off, to
// resume) are queued and carried out by the next leader.
#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace WinPort::Internet {

class Transfer;

class CurlEngine {
  public:
    // Made on first use and never destroyed: requests may still end during process exit.
    static CurlEngine& Instance();

    void Add(std::shared_ptr<Transfer> transfer);
    // Takes a transfer off the engine; it ends with CURLE_ABORTED_BY_CALLBACK unless it had ended.
    void Remove(std::shared_ptr<Transfer> transfer);
    void Resume(std::shared_ptr<Transfer> transfer);
    // The most connections kept to one server at once.
    void SetMaxConnectionsPerServer(long limit);
    // The share handle every easy handle joins.
    CURLSH* Share() const { return share; }

    // Leading. TryLead makes the calling thread the leader unless another thread is; the leader
    // calls Drive and AwaitWork as often as it needs and then Unlead. Drive carries out the queued
    // commands and lets libcurl work; AwaitWork waits for network events or a new command for at
    // most `waitMs`.
    bool TryLead();
    void Drive();
    void AwaitWork(int waitMs);
    void Unlead();
    // A count that changes at every Unlead, so a waiting thread sees that the lead is free.
    uint64_t LeadGeneration() const { return generation.load(std::memory_order_acquire); }
    // Waiting threads that are not leading; Unlead wakes them.
    void AddWaiter(Transfer* transfer);
    void RemoveWaiter(Transfer* transfer);

  private:
    struct Command {
        enum class Kind { Add, Remove, Resume, Limit } kind;
        std::shared_ptr<Transfer> transfer;
        long limit = 0;
    };

    CurlEngine();
    void Post(Command command);
    void Execute(Command& command);
    void Finish(CURL* easy, CURLcode code);
    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void UnlockShare(CURL*, curl_lock_data data, void* self);

    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];

    std::mutex queueGuard;
    std::vector<Command> queue; // guarded by queueGuard

    std::mutex leadGuard; // held by the leader while it leads
    std::atomic<uint64_t> generation{0};
    // Leader only: the transfers now in the multi handle.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;

    std::mutex waiterGuard;
    std::vector<Transfer*> waiters; // guarded by waiterGuard
};

} // namespace WinPort::Internet
