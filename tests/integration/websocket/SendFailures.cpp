#include "SendFailures.h"

#include <winhttp.h>

#include <dlfcn.h>

#include <mutex>

namespace NyxTest {
namespace {

std::mutex mutex;
std::set<int> failing; // guarded by mutex
int counted = 0;       // guarded by mutex

bool FailThisSend()
{
    std::lock_guard lock(mutex);
    ++counted;
    return failing.erase(counted) != 0;
}

} // namespace

void FailComingSends(std::set<int> which)
{
    std::lock_guard lock(mutex);
    failing = std::move(which);
    counted = 0;
}

} // namespace NyxTest

extern "C" DWORD WINAPI WinHttpWebSocketSend(HINTERNET webSocket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type,
                                             PVOID buffer, DWORD length)
{
    using Send = DWORD(WINAPI*)(HINTERNET, WINHTTP_WEB_SOCKET_BUFFER_TYPE, PVOID, DWORD);
    static const auto winPortSend = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "WinHttpWebSocketSend"));
    if (NyxTest::FailThisSend())
        return ERROR_WINHTTP_CONNECTION_ERROR;
    return winPortSend(webSocket, type, buffer, length);
}
