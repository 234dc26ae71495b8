// The hand-over between a blocked WinHTTP call and the engine's context, which the waiters run
// themselves: results, time-outs, aborts that end waits at once whatever the network does, the
// hand-over of the driving between waiters, and the drain that leaves no work behind.
#include "winhttp/Rendezvous.h"

#include <boost/asio/steady_timer.hpp>

#include <winhttp.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <thread>

using namespace WinPort::WinHttp;
using Slot = Rendezvous::Slot;
using namespace std::chrono_literals;

namespace {

TEST(Rendezvous, WaiterGetsTheResultWhetherItCameBeforeOrAfter)
{
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 7);
    EXPECT_EQ(rendezvous.Wait(Slot::Read).bytes, 7u);

    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        rendezvous.Complete(Slot::Read, ERROR_WINHTTP_CONNECTION_ERROR);
    });
    EXPECT_EQ(rendezvous.Wait(Slot::Read).error, static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    other.join();
    EXPECT_FALSE(rendezvous.Pending(Slot::Read));
}

TEST(Rendezvous, OneOperationOfAKindAtATimeAndTheKindsAreIndependent)
{
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
    ASSERT_TRUE(rendezvous.Begin(Slot::Write));
    EXPECT_FALSE(rendezvous.Begin(Slot::Write));
    EXPECT_TRUE(rendezvous.Begin(Slot::Read));
}

TEST(Rendezvous, EarlyEndsLeaveTheSlotBusyUntilTheOperationIsReallyOver)
{
    enum class End { TimeOut, Release, Abort };
    for (End end : {End::TimeOut, End::Release, End::Abort}) {
        SCOPED_TRACE(static_cast<int>(end));
        boost::asio::io_context io;
    Rendezvous rendezvous(io);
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
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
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
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
    EXPECT_TRUE(rendezvous.Abort(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_FALSE(rendezvous.Abort(ERROR_WINHTTP_OPERATION_CANCELLED));
    EXPECT_EQ(rendezvous.AbortError(), static_cast<DWORD>(ERROR_WINHTTP_CONNECTION_ERROR));
    EXPECT_FALSE(rendezvous.Begin(Slot::Connect));
}

// The waiter runs the handlers itself; a second waiter sleeps while the first drives, and takes
// the driving over when the first leaves, so that its own operation's handlers still run.
TEST(Rendezvous, TheWaitersRunTheHandlersOneAfterTheOther)
{
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    ASSERT_TRUE(rendezvous.Begin(Slot::Write));
    std::thread::id readRanOn;
    boost::asio::steady_timer readDone(io, 100ms);
    readDone.async_wait([&](const boost::system::error_code&) {
        readRanOn = std::this_thread::get_id();
        rendezvous.Complete(Slot::Read, ERROR_SUCCESS, 1);
        // Posted only now: the writer has to take over once the reader has left.
        boost::asio::post(io, [&] { rendezvous.Complete(Slot::Write, ERROR_SUCCESS, 2); });
    });
    auto reader = std::async(std::launch::async, [&] {
        Rendezvous::Result result = rendezvous.Wait(Slot::Read);
        return std::pair{result.bytes, std::this_thread::get_id()};
    });
    std::this_thread::sleep_for(20ms);
    auto writer = std::async(std::launch::async, [&] { return rendezvous.Wait(Slot::Write).bytes; });
    ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
    auto [readBytes, readerThread] = reader.get();
    EXPECT_EQ(readBytes, 1u);
    EXPECT_EQ(readRanOn, readerThread);
    ASSERT_EQ(writer.wait_for(2s), std::future_status::ready) << "nobody drove the context";
    EXPECT_EQ(writer.get(), 2u);
}

// Work that nobody waits for any more still runs to its end in the drain, on the aborting thread
// once the driving waiter (woken by the abort) has left; work posted after it is refused.
TEST(Rendezvous, TheDrainAfterAnAbortRunsTheWorkLeftBehind)
{
    boost::asio::io_context io;
    Rendezvous rendezvous(io);
    ASSERT_TRUE(rendezvous.Begin(Slot::Read));
    auto held = std::make_shared<int>(0);
    boost::asio::steady_timer never(io, 1h);
    never.async_wait([held](const boost::system::error_code&) {});
    auto waiting = std::async(std::launch::async, [&] { return rendezvous.Wait(Slot::Read).error; });
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(rendezvous.Abort(ERROR_WINHTTP_OPERATION_CANCELLED));
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED));
    ASSERT_TRUE(rendezvous.Post([&] { never.cancel(); }));
    rendezvous.Drain();
    EXPECT_EQ(held.use_count(), 1) << "a handler was left in the context";
    // Nobody would run work posted now: it is refused, and what it holds let go of at once.
    EXPECT_FALSE(rendezvous.Post([held] {}));
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
