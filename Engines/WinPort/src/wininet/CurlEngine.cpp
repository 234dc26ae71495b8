#include "CurlEngine.h"

#include <afxsock.h>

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
    multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &CurlEngine::LockShare);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &CurlEngine::UnlockShare);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
}

void CurlEngine::LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self)
{
    static_cast<CurlEngine*>(self)->shareLocks[data].lock();
}

void CurlEngine::UnlockShare(CURL*, curl_lock_data data, void* self)
{
    static_cast<CurlEngine*>(self)->shareLocks[data].unlock();
}

void CurlEngine::Add(std::shared_ptr<Transfer> transfer)
{
    Post({Command::Kind::Add, std::move(transfer)});
}

void CurlEngine::Remove(std::shared_ptr<Transfer> transfer)
{
    Post({Command::Kind::Remove, std::move(transfer)});
}

void CurlEngine::Resume(std::shared_ptr<Transfer> transfer)
{
    Post({Command::Kind::Resume, std::move(transfer)});
}

void CurlEngine::SetMaxConnectionsPerServer(long limit)
{
    Post({Command::Kind::Limit, nullptr, limit});
}

void CurlEngine::Post(Command command)
{
    {
        std::lock_guard lock(queueGuard);
        queue.push_back(std::move(command));
    }
    curl_multi_wakeup(multi);
}

void CurlEngine::Execute(Command& command)
{
    CURL* easy = command.transfer ? command.transfer->Easy() : nullptr;
    switch (command.kind) {
    case Command::Kind::Add:
        if (curl_multi_add_handle(multi, easy) == CURLM_OK)
            running.emplace(easy, command.transfer);
        else
            command.transfer->Ended(CURLE_FAILED_INIT);
        break;
    case Command::Kind::Remove:
        if (running.count(easy))
            Finish(easy, CURLE_ABORTED_BY_CALLBACK);
        break;
    case Command::Kind::Resume:
        if (running.count(easy))
            command.transfer->Unpause();
        break;
    case Command::Kind::Limit:
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, command.limit);
        break;
    }
}

void CurlEngine::Finish(CURL* easy, CURLcode code)
{
    auto it = running.find(easy);
    std::shared_ptr<Transfer> transfer = std::move(it->second);
    running.erase(it);
    curl_multi_remove_handle(multi, easy);
    transfer->Ended(code);
}

bool CurlEngine::TryLead()
{
    return leadGuard.try_lock();
}

void CurlEngine::Drive()
{
    std::vector<Command> batch;
    {
        std::lock_guard lock(queueGuard);
        batch.swap(queue);
    }
    for (Command& command : batch)
        Execute(command);
    batch.clear();

    int active = 0;
    curl_multi_perform(multi, &active);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            Finish(message->easy_handle, message->data.result);
}

void CurlEngine::AwaitWork(int waitMs)
{
    curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
}

void CurlEngine::Unlead()
{
    generation.fetch_add(1, std::memory_order_acq_rel);
    leadGuard.unlock();
    std::lock_guard lock(waiterGuard);
    for (Transfer* waiter : waiters)
        waiter->WakeWaiter();
}

void CurlEngine::AddWaiter(Transfer* transfer)
{
    std::lock_guard lock(waiterGuard);
    waiters.push_back(transfer);
}

void CurlEngine::RemoveWaiter(Transfer* transfer)
{
    std::lock_guard lock(waiterGuard);
    std::erase(waiters, transfer);
}

} // namespace WinPort::Internet
