#pragma once
// The process-wide libcurl engine: one multi handle, driven by one engine thread, so that every
// request of the process shares one pool of kept-alive connections (and the DNS cache), bounded per
// server. TLS sessions are shared through a share handle. Callers never touch the multi handle:
// they post commands, which the engine thread carries out between two polls.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace WinPort::Internet {

class Transfer;

class CurlEngine {
  public:
    // Started on first use and never stopped: requests may still end during process exit.
    static CurlEngine& Instance();

    void Add(std::shared_ptr<Transfer> transfer);
    // Takes a transfer off the engine; it ends with CURLE_ABORTED_BY_CALLBACK unless it had ended.
    void Remove(std::shared_ptr<Transfer> transfer);
    void Resume(std::shared_ptr<Transfer> transfer);
    // The most connections kept to one server at once.
    void SetMaxConnectionsPerServer(long limit);
    // The share handle every easy handle joins.
    CURLSH* Share() const { return share; }

  private:
    struct Command {
        enum class Kind { Add, Remove, Resume, Limit } kind;
        std::shared_ptr<Transfer> transfer;
        long limit = 0;
    };

    CurlEngine();
    void Post(Command command);
    void Run();
    void Execute(Command& command);
    void Finish(CURL* easy, CURLcode code);
    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void UnlockShare(CURL*, curl_lock_data data, void* self);

    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::mutex shareLocks[CURL_LOCK_DATA_LAST];

    std::mutex queueGuard;
    std::vector<Command> queue; // guarded by queueGuard

    // Engine thread only: the transfers now in the multi handle.
    std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
    std::thread thread;
};

} // namespace WinPort::Internet
