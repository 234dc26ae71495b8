/*
 * Keeps idle easy handles as a stack under one mutex, the last given back being taken first. Take
 * makes a new handle when the stack is empty, and Give frees one when it is full.
 */
#include "CurlEasyPool.h"

namespace WinPort::Internet {

CurlEasyPool& CurlEasyPool::Instance()
{
    // Never destroyed: transfers may still end during process exit.
    static CurlEasyPool* pool = new CurlEasyPool;
    return *pool;
}

CURL* CurlEasyPool::Take()
{
    {
        std::lock_guard lock(guard);
        if (!kept.empty()) {
            CURL* easy = kept.back();
            kept.pop_back();
            return easy;
        }
    }
    return curl_easy_init();
}

void CurlEasyPool::Give(CURL* easy)
{
    // Runs before the lock, so no other thread waits for it.
    curl_easy_reset(easy);
    {
        std::lock_guard lock(guard);
        if (kept.size() < kKept) {
            kept.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

} // namespace WinPort::Internet
