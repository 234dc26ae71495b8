#pragma once
// The process-wide libcurl engine: the share handle every easy handle joins (DNS cache and TLS
// sessions), and the one pool of kept-alive connections of the process, bounded per server.
//
// There is no engine thread, and no thread drives another's transfer: every transfer runs on a
// lane of its own (CurlLane, a multi handle with at most one connection), which the thread that
// waits for the transfer drives. A transfer claims a lane for its server when it starts: one whose
// kept connection goes there, else a new one while the server has fewer lanes than the limit, else
// it waits in line for the server's next released lane. So the limit bounds the connections to a
// server (kept or in use), and a connection kept by one request serves the next one, from any
// session and any thread. (libcurl's own shared connection cache is not safe across threads.)
#include <curl/curl.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "CurlLane.h"
#include "SpinningMutex.h"

namespace WinPort::Internet {

class Transfer;

class CurlEngine {
  public:
    // Lanes without a transfer that the pool keeps: with a connection, and without one.
    static constexpr size_t kMaxKeptLanes = 32;
    static constexpr size_t kMaxSpareLanes = 4;

    // Made on first use and never destroyed: requests may still end during process exit.
    static CurlEngine& Instance();

    // The share handle every easy handle joins.
    CURLSH* Share() const { return share; }

    // A lane for `transfer` to `server` (scheme, host, port and proxy: what a connection is kept
    // for), or null when the server has its limit of lanes: then the transfer waits in line and is
    // given the next lane released for the server (Transfer::Grant, called under the pool's lock).
    std::unique_ptr<CurlLane> Claim(const std::string& server, const std::shared_ptr<Transfer>& transfer);
    // Takes a waiting transfer out of the line, if it is (still) in it.
    void Withdraw(const std::string& server, const Transfer* transfer);
    // Gives back the lane of `transfer` to `server` once its easy handle is off the lane.
    void Release(const std::string& server, const Transfer* transfer, std::unique_ptr<CurlLane> lane);
    // A transfer to `server` on its lane that no thread drives now, already marked as driven by
    // the caller (Transfer::BeginAssistLocked), who then lets it work on (Transfer::Assist); null
    // when there is none. A transfer waiting in line asks, so that lanes held by transfers whose
    // callers went on to other work (the waiting thread among them) still come free.
    std::shared_ptr<Transfer> TakeIdleHolder(const std::string& server);
    // The most connections kept to one server at once.
    void SetMaxConnectionsPerServer(long limit);

  private:
    struct KeptLane {
        std::unique_ptr<CurlLane> lane;
        uint64_t released = 0;    // the pool's count of releases when it came back
        std::thread::id releaser; // the thread that gave it back
    };
    struct Server {
        size_t lanes = 0;            // lanes in use or kept for this server
        std::vector<KeptLane> kept;  // idle, each with a connection to it; the newest last
        std::deque<std::shared_ptr<Transfer>> line;
        std::vector<Transfer*> holders; // the transfers on this server's lanes in use
    };

    CurlEngine();
    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void UnlockShare(CURL*, curl_lock_data data, void* self);

    std::unique_ptr<CurlLane> NewLaneLocked();
    static std::unique_ptr<CurlLane> TakeKept(Server& server);
    void GrantLocked(Server& server);
    static void Hand(Server& server, std::unique_ptr<CurlLane> lane);
    std::unique_ptr<CurlLane> EvictOldestLocked();
    void ForgetIfUnusedLocked(const std::string& name);

    CURLSH* share = nullptr;
    SpinningMutex shareLocks[CURL_LOCK_DATA_LAST];

    SpinningMutex poolGuard;
    // Guarded by poolGuard:
    size_t limit = 6;
    size_t keptCount = 0;
    uint64_t releases = 0;
    std::unordered_map<std::string, Server> servers;
    std::vector<std::unique_ptr<CurlLane>> spare;
};

} // namespace WinPort::Internet
