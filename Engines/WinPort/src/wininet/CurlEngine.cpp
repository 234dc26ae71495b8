/*
 * Hands out lanes per server and passes them on as transfers end. Claim takes a kept lane, makes a
 * new one or puts the transfer in line; Release gives the lane to the first in line, keeps it, or
 * takes it off the server and lets GrantLocked fill the room. A server's count covers lanes in use
 * and lanes kept, so it changes only when a lane joins or leaves the server. Methods ending in
 * Locked, and TakeKept and Hand, need poolGuard held by their caller.
 */
#include "CurlEngine.h"

#include <afxsock.h>

#include <algorithm>

#include "Transfer.h"

namespace WinPort::Internet {

CurlEngine& CurlEngine::Instance()
{
    static CurlEngine* engine = new CurlEngine;
    return *engine;
}

CurlEngine::CurlEngine()
{
    // The same once-per-process start of libcurl and OpenSSL that socket start-up makes.
    AfxSocketInit(nullptr);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlEngine::LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlEngine::UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

void CurlEngine::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    // Each kind of shared data has its own mutex, so a DNS lookup in the cache does not wait for
    // the TLS sessions.
    static_cast<CurlEngine*>(self)->shareLocks[data].lock();
}

void CurlEngine::UnlockShare(CURL*, curl_lock_data data, void* self)
{
    static_cast<CurlEngine*>(self)->shareLocks[data].unlock();
}

std::unique_ptr<CurlLane> CurlEngine::Claim(const std::string& name, const std::shared_ptr<Transfer>& transfer)
{
    std::lock_guard lock(poolGuard);
    Server& server = servers[name];
    if (!server.kept.empty()) {
        // The server's count stays as it is, since a kept lane is already in it.
        std::unique_ptr<CurlLane> lane = TakeKept(server);
        --keptCount;
        server.holders.push_back(transfer.get());
        return lane;
    }
    // A newcomer may not overtake transfers that are already waiting, even when there is room.
    if (server.lanes < limit && server.line.empty()) {
        ++server.lanes;
        server.holders.push_back(transfer.get());
        return NewLaneLocked();
    }
    server.line.push_back(transfer);
    return nullptr;
}

void CurlEngine::Withdraw(const std::string& name, const Transfer* transfer)
{
    std::lock_guard lock(poolGuard);
    auto found = servers.find(name);
    if (found == servers.end())
        return;
    auto& line = found->second.line;
    auto waiting = std::find_if(line.begin(), line.end(), [&](const auto& t) { return t.get() == transfer; });
    // Not in line any more, for instance because Hand has just granted it a lane; that lane then
    // has to come back through Release.
    if (waiting == line.end())
        return;
    line.erase(waiting);
    ForgetIfUnusedLocked(name);
}

void CurlEngine::Release(const std::string& name, const Transfer* transfer, std::unique_ptr<CurlLane> lane)
{
    // Declared outside the locked block so that a dropped lane is destroyed after the lock is
    // released.
    std::unique_ptr<CurlLane> dropped;
    {
        std::lock_guard lock(poolGuard);
        Server& server = servers[name];
        std::erase(server.holders, transfer);
        // Above a lowered limit, lanes are shed as they come back: with 5 in use and a new limit
        // of 2, the first three releases take lanes off the server, and only then are lanes handed
        // on or kept again.
        if (server.lanes <= limit && !server.line.empty()) {
            Hand(server, std::move(lane));
            return;
        }
        if (server.lanes <= limit && lane->HoldsConnection()) {
            server.kept.push_back({std::move(lane), ++releases, std::this_thread::get_id()});
            // The 33rd kept lane pushes out the one released longest ago, whichever server it
            // belongs to.
            if (++keptCount > kMaxKeptLanes)
                dropped = EvictOldestLocked();
            return;
        }
        --server.lanes;
        // A lane without a connection is tied to no server, so any server may use it next.
        if (!lane->HoldsConnection() && spare.size() < kMaxSpareLanes)
            spare.push_back(std::move(lane));
        else
            dropped = std::move(lane);
        GrantLocked(server);
        // Comes last because it may erase the entry that the reference above points to.
        ForgetIfUnusedLocked(name);
    }
}

void CurlEngine::SetMaxConnectionsPerServer(long value)
{
    std::lock_guard lock(poolGuard);
    limit = static_cast<size_t>(value);
    // A higher limit serves waiting transfers at once. A lower one closes nothing here.
    for (auto& [name, server] : servers)
        GrantLocked(server);
}

std::unique_ptr<CurlLane> CurlEngine::NewLaneLocked()
{
    if (spare.empty())
        return std::make_unique<CurlLane>();
    std::unique_ptr<CurlLane> lane = std::move(spare.back());
    spare.pop_back();
    return lane;
}

// The newest kept lane that the calling thread gave back, else the newest of all: a thread that
// makes one request after another goes on with the connection it used last, whose memory (libcurl's
// and the kernel's) is still in its processor's cache and was allocated by it.
std::unique_ptr<CurlLane> CurlEngine::TakeKept(Server& server)
{
    const std::thread::id self = std::this_thread::get_id();
    auto own = std::find_if(server.kept.rbegin(), server.kept.rend(),
                            [&](const KeptLane& kept) { return kept.releaser == self; });
    // Needs at least one kept lane. The base of a reverse iterator lies one past its element,
    // hence the step before the conversion.
    auto taken = own == server.kept.rend() ? server.kept.end() - 1 : std::next(own).base();
    std::unique_ptr<CurlLane> lane = std::move(taken->lane);
    server.kept.erase(taken);
    return lane;
}

std::shared_ptr<Transfer> CurlEngine::TakeIdleHolder(const std::string& name)
{
    std::lock_guard lock(poolGuard);
    auto found = servers.find(name);
    if (found == servers.end())
        return nullptr;
    // The holders are plain pointers, so a transfer must be released before it is destroyed. The
    // shared pointer returned keeps it alive once the lock is gone.
    for (Transfer* holder : found->second.holders)
        if (holder->BeginAssistLocked())
            return holder->shared_from_this();
    return nullptr;
}

void CurlEngine::GrantLocked(Server& server)
{
    while (server.lanes < limit && !server.line.empty()) {
        ++server.lanes;
        Hand(server, NewLaneLocked());
    }
}

// The first transfer in the server's line gets `lane`.
void CurlEngine::Hand(Server& server, std::unique_ptr<CurlLane> lane)
{
    std::shared_ptr<Transfer> next = std::move(server.line.front());
    server.line.pop_front();
    server.holders.push_back(next.get());
    next->Grant(std::move(lane));
}

std::unique_ptr<CurlLane> CurlEngine::EvictOldestLocked()
{
    // Lanes are appended in order of release, so each server's front is its oldest and comparing
    // the fronts is enough. At least one lane must be kept somewhere.
    auto oldest = servers.end();
    for (auto it = servers.begin(); it != servers.end(); ++it)
        if (!it->second.kept.empty() &&
            (oldest == servers.end() || it->second.kept.front().released < oldest->second.kept.front().released))
            oldest = it;
    Server& server = oldest->second;
    std::unique_ptr<CurlLane> lane = std::move(server.kept.front().lane);
    server.kept.erase(server.kept.begin());
    --server.lanes;
    --keptCount;
    ForgetIfUnusedLocked(oldest->first);
    return lane;
}

void CurlEngine::ForgetIfUnusedLocked(const std::string& name)
{
    // A count of 0 also means that no lane is kept or held, so only the line needs a further
    // check.
    auto found = servers.find(name);
    if (found != servers.end() && found->second.lanes == 0 && found->second.line.empty())
        servers.erase(found);
}

} // namespace WinPort::Internet
