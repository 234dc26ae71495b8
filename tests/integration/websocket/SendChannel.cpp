#include "SendChannel.h"

#include <winhttp.h>

#include <map>
#include <mutex>
#include <thread>

namespace NyxTest {
namespace {

std::mutex mutex;
std::set<int> failing;                  // guarded by mutex
int counted = 0;                        // guarded by mutex
std::chrono::milliseconds holding{0};   // guarded by mutex
std::map<HINTERNET, int> sendsUnderWay; // guarded by mutex
int shutdownsBesideASend = 0;           // guarded by mutex

bool FailThisSend()
{
    std::lock_guard lock(mutex);
    ++counted;
    return failing.erase(counted) != 0;
}

std::chrono::milliseconds BeginSend(HINTERNET webSocket)
{
    std::lock_guard lock(mutex);
    ++sendsUnderWay[webSocket];
    return holding;
}

void EndSend(HINTERNET webSocket)
{
    std::lock_guard lock(mutex);
    if (--sendsUnderWay[webSocket] == 0)
        sendsUnderWay.erase(webSocket);
}

void CountShutdown(HINTERNET webSocket)
{
    std::lock_guard lock(mutex);
    if (sendsUnderWay.count(webSocket) != 0)
        ++shutdownsBesideASend;
}

} // namespace

void FailComingSends(std::set<int> which)
{
    std::lock_guard lock(mutex);
    failing = std::move(which);
    counted = 0;
}

void HoldComingSends(std::chrono::milliseconds hold)
{
    std::lock_guard lock(mutex);
    holding = hold;
}

int ShutdownsBesideASend()
{
    std::lock_guard lock(mutex);
    return shutdownsBesideASend;
}

} // namespace NyxTest

// The library's calls come here (the linker's --wrap, see CMakeLists.txt); the __real_ functions are
// the platform's own.
extern "C" DWORD WINAPI __real_WinHttpWebSocketSend(HINTERNET webSocket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type,
                                                    PVOID buffer, DWORD length);
extern "C" DWORD WINAPI __real_WinHttpWebSocketShutdown(HINTERNET webSocket, USHORT status, PVOID reason,
                                                        DWORD reasonLength);

extern "C" DWORD WINAPI __wrap_WinHttpWebSocketSend(HINTERNET webSocket, WINHTTP_WEB_SOCKET_BUFFER_TYPE type,
                                                    PVOID buffer, DWORD length)
{
    if (NyxTest::FailThisSend())
        return ERROR_WINHTTP_CONNECTION_ERROR;
    std::chrono::milliseconds hold = NyxTest::BeginSend(webSocket);
    DWORD result = __real_WinHttpWebSocketSend(webSocket, type, buffer, length);
    std::this_thread::sleep_for(hold);
    NyxTest::EndSend(webSocket);
    return result;
}

extern "C" DWORD WINAPI __wrap_WinHttpWebSocketShutdown(HINTERNET webSocket, USHORT status, PVOID reason,
                                                        DWORD reasonLength)
{
    NyxTest::CountShutdown(webSocket);
    return __real_WinHttpWebSocketShutdown(webSocket, status, reason, reasonLength);
}
