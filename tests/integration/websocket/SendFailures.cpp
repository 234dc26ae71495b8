#include "SendFailures.h"

#include <winhttp.h>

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

// The library's calls of WinHttpWebSocketSend come here (the linker's --wrap, see CMakeLists.txt);
// __real_WinHttpWebSocketSend is the platform's own.
extern "C" DWORD WINAPI __real_WinHttpWebSocketSend(HINTERNET webSocket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type,
                                                    PVOID buffer, DWORD length);

extern "C" DWORD WINAPI __wrap_WinHttpWebSocketSend(HINTERNET webSocket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type,
                                                    PVOID buffer, DWORD length)
{
    if (NyxTest::FailThisSend())
        return ERROR_WINHTTP_CONNECTION_ERROR;
    return __real_WinHttpWebSocketSend(webSocket, type, buffer, length);
}
