// Run on a running client starts nothing: it only asks the host's thread service about the worker,
// with the reconnection time-out clamped to 500..30000 ms. This executable links the library's and
// the host support's objects, and the linker sends the library's calls of IsScheduledOrRunning to
// the stand-in below (--wrap, see CMakeLists.txt); it records the time-out and passes the call on to
// the host's own.
#include "WebSocketClient.h"

#include <NyxThread.h>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

std::mutex mutex;
std::vector<uint32_t> askedTimeouts; // guarded by mutex

} // namespace

// The linker's names for NyxUtils::NyxThread::IsScheduledOrRunning, the host's own and the stand-in.
extern "C" bool
__real__ZN8NyxUtils9NyxThread20IsScheduledOrRunningERPNS0_6RecordEj(NyxUtils::NyxThread::Handle& handle,
                                                                    uint32_t milliseconds);

extern "C" bool
__wrap__ZN8NyxUtils9NyxThread20IsScheduledOrRunningERPNS0_6RecordEj(NyxUtils::NyxThread::Handle& handle,
                                                                    uint32_t milliseconds)
{
    {
        std::lock_guard lock(mutex);
        askedTimeouts.push_back(milliseconds);
    }
    return __real__ZN8NyxUtils9NyxThread20IsScheduledOrRunningERPNS0_6RecordEj(handle, milliseconds);
}

namespace {

TEST(WebSocketRun, SecondRunOnlyAsksAboutTheWorkerWithAClampedTimeOut)
{
    NyxWeb::WebSocket::Client client;
    client.SetHost(L"127.0.0.1");
    client.SetPort(9); // nothing listens: the worker keeps trying, one attempt per pause
    client.Run();
    for (int timeout : {100, 60000, 2000}) {
        client.SetReconnectionTimeout(timeout);
        client.Run();
    }
    client.Close();
    std::lock_guard lock(mutex);
    EXPECT_EQ(askedTimeouts, (std::vector<uint32_t>{500, 30000, 2000}));
}

} // namespace
