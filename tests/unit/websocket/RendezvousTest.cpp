// The hand-over between a blocked WinHTTP call and the I/O thread: results, time-outs, and aborts
// that end waits at once whatever the network does.
#include "winhttp/Rendezvous.h"

#include <winhttp.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace WinPort::WinHttp;
using Slot = Rendezvous::Slot;
using namespace std::chrono_literals;

namespace {

TEST(Rendezvous, WaiterGetsTheResultWhetherItCameBeforeOrAfter)
{
    Rendezvous rendezvous;
    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 7);
    EXPECT_EQ(rendezvous.Wait(Slot::Read).bytes, 7u);

    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    std::thread io([&] {
        std::this_thread::sleep_for(50ms);
        rendezvous.Complete(Slot::Read, ERROR_WINHTTP_CONNECTION_ERROR);
    });
    EXPECT_EQ(rendezvous.Wait(Slot::Read).error, static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    io.join();
    EXPECT_FALSE(rendezvous.Pending(Slot::Read));
}

TEST(Rendezvous, OneOperationOfAKindAtATimeAndTheKindsAreIndependent)
{
    Rendezvous rendezvous;
    ASSERT_TRUE(rendezvous.Begin(Slot::Write));
    EXPECT_FALSE(rendezvous.Begin(Slot::Write));
    EXPECT_TRUE(rendezvous.Begin(Slot::Read));
}

TEST(Rendezvous, EarlyEndsLeaveTheSlotBusyUntilTheOperationIsReallyOver)
{
    enum class End { TimeOut, Release, Abort };
    for (End end : {End::TimeOut, End::Release, End::Abort}) {
        SCOPED_TRACE(static_cast<int>(end));
        Rendezvous rendezvous;
        ASSERT_TRUE(rendezvous.Begin(Slot::Read));
        rendezvous.Arm(Slot::Read, end == End::TimeOut ? 50 : 0);
        auto waiting = std::async(std::launch::async, [&] { return rendezvous.Wait(Slot::Read).error; });
        std::this_thread::sleep_for(20ms);
        if (end == End::Release)
            rendezvous.Release(Slot::Read);
        if (end == End::Abort)
            rendezvous.Abort(ERROR_WINHTTP_OPERATION_CANCELLED);
        ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), end == End::TimeOut ? static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT)
                                                     : static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
        EXPECT_FALSE(rendezvous.Begin(Slot::Read)) << "the engine still owns the slot";
        rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 3); // the late result is dropped
        EXPECT_EQ(rendezvous.Begin(Slot::Read), end != End::Abort);
    }
}

// The release is the caller's decision: an operation that completes before the released waiter gets
// to run does not turn it into a result. A release after the completion is too late to matter.
TEST(Rendezvous, AReleaseWinsOverACompletionThatCameAfterIt)
{
    Rendezvous rendezvous;
    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    rendezvous.Release(Slot::Read);
    rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 5);
    EXPECT_EQ(rendezvous.Wait(Slot::Read).error, static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
    ASSERT_TRUE(rendezvous.Begin(Slot::Read)) << "the operation is over";

    rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 5);
    rendezvous.Release(Slot::Read);
    Rendezvous::Result result = rendezvous.Wait(Slot::Read);
    EXPECT_EQ(result.error, static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(result.bytes, 5u);
}

TEST(Rendezvous, AbortKeepsItsFirstCodeAndRefusesNewOperations)
{
    Rendezvous rendezvous;
    EXPECT_TRUE(rendezvous.Abort(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_FALSE(rendezvous.Abort(ERROR_WINHTTP_OPERATION_CANCELLED));
    EXPECT_EQ(rendezvous.AbortError(), static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_FALSE(rendezvous.Begin(Slot::Connect));
}

} // namespace
