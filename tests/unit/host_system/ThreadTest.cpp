// NyxUtils::NyxThread and NyxUtils::StickyEvent across real threads.
#include <NyxThread.h>

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using NyxUtils::NyxThread;
using NyxUtils::StickyEvent;

// Runs real threads against the handle functions and the event type, with events instead of sleeps
// to force the order wherever a result depends on it. A handle stays valid after the thread ends,
// until it is closed by a call that also sets it to null. Bodies use locals of the test by
// reference, so each test waits for its threads before those locals go away.
TEST(NyxThread, RunsTheBodyWithItsArgumentUnderItsName)
{
    // Written by the thread and read only after the join, which orders the two, so no lock is
    // needed.
    struct Seen {
        void* argument = nullptr;
        std::string name;
    } seen;
    int token = 0;
    NyxThread::Handle h = NyxThread::CreateImpl(
        __FILE__, __LINE__, "Run",
        [&seen](void* argument) -> uint32_t {
            seen.argument = argument;
            // Linux limits a thread name to 15 characters and the closing zero.
            char name[16] = {};
            pthread_getname_np(pthread_self(), name, sizeof name);
            seen.name = name;
            return 7;
        },
        &token);
    ASSERT_NE(h, nullptr);
    NyxThread::Join(h, false);
    ASSERT_NE(h, nullptr) << "Join without closing keeps the handle";
    EXPECT_EQ(seen.argument, &token);
    EXPECT_EQ(seen.name, "Run");
    uint32_t code = 0;
    EXPECT_TRUE(NyxThread::GetExitCode(h, code));
    EXPECT_EQ(code, 7u);
    // The thread has been joined, so the answer is no at once or within the 10 ms.
    EXPECT_FALSE(NyxThread::IsScheduledOrRunning(h, 10));
    NyxThread::CloseHandle(h);
    EXPECT_EQ(h, nullptr);
}

TEST(NyxThread, RunningUntilTheBodyReturns)
{
    // Holds the body back, so the thread is certainly still running during the checks below.
    StickyEvent release(false, false);
    std::atomic<bool> done{false};
    NyxThread::Handle h = NyxThread::CreateImpl(
        __FILE__, __LINE__, "a name longer than fifteen",
        [&](void*) -> uint32_t {
            release.wait();
            done = true;
            return 0;
        },
        nullptr);
    ASSERT_NE(h, nullptr);
    auto start = std::chrono::steady_clock::now();
    // The long limit applies to the start of the thread, not its end: the answer must come well
    // before 30 seconds although the body is blocked.
    EXPECT_TRUE(NyxThread::IsScheduledOrRunning(h, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10))
        << "never waits for the end";
    uint32_t code;
    EXPECT_FALSE(NyxThread::GetExitCode(h, code));
    release.set();
    NyxThread::Join(h, true);
    // The flag is set after the release, so seeing it here proves that the join waited for the
    // body.
    EXPECT_TRUE(done);
    EXPECT_EQ(h, nullptr);
}

TEST(NyxThread, NullHandlesAndEarlyClose)
{
    NyxThread::Handle none = nullptr;
    EXPECT_FALSE(NyxThread::IsScheduledOrRunning(none, 0));
    NyxThread::Join(none, true);
    NyxThread::CloseHandle(none);

    // Closing before the end leaves the thread to finish by itself.
    auto finished = std::make_shared<StickyEvent>(false, false);
    StickyEvent release(false, false);
    NyxThread::Handle h = NyxThread::CreateImpl(
        __FILE__, __LINE__, "early",
        [finished, &release](void*) -> uint32_t {
            release.wait();
            finished->set();
            return 0;
        },
        nullptr);
    NyxThread::CloseHandle(h);
    release.set();
    EXPECT_TRUE(finished->wait_for(10000));
}

TEST(NyxThread, JoinFromTheThreadItselfDoesNotWait)
{
    NyxThread::Handle h = nullptr;
    StickyEvent stored(false, false), joined(false, false);
    h = NyxThread::CreateImpl(
        __FILE__, __LINE__, "self",
        [&](void*) -> uint32_t {
            // The body uses h, which the creating call assigns only on its return; without this
            // wait it could read the handle too early.
            stored.wait();
            // Waiting for itself would never end, so the call has to notice its own thread and
            // return.
            NyxThread::Join(h, false);
            joined.set();
            return 0;
        },
        nullptr);
    stored.set();
    EXPECT_TRUE(joined.wait_for(10000));
    // From outside the same call does wait, which keeps the captured locals alive until the body
    // is over, and then closes the handle.
    NyxThread::Join(h, true);
}

TEST(StickyEvent, StaysSignalledUntilReset)
{
    StickyEvent e(false, false);
    EXPECT_FALSE(e.is_set());
    EXPECT_FALSE(e.wait_for(20));
    e.set();
    e.wait();
    e.wait();
    EXPECT_TRUE(e.wait_for(0)) << "still signalled after waits";
    e.reset();
    EXPECT_FALSE(e.wait_for(20));
    // The first argument is the initial state, the second turns on automatic reset.
    EXPECT_TRUE(StickyEvent(true, false).wait_for(0));
}

TEST(StickyEvent, SetReleasesEveryWaiter)
{
    StickyEvent e(false, false);
    std::atomic<int> released{0};
    std::thread a([&] {
        e.wait();
        ++released;
    }),
        b([&] {
            e.wait();
            ++released;
        });
    // Gives both threads time to reach the wait. If one is late the test still holds, as the event
    // stays set and lets it through.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(released, 0);
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(released, 2);
}

// With automatic reset a successful wait clears the event, so one signal passes one wait. This
// holds for the timed wait on the initial state as well as for the plain wait after set().
TEST(StickyEvent, AutoResetIsConsumedByTheWaitItReleases)
{
    StickyEvent e(true, true);
    EXPECT_TRUE(e.wait_for(0));
    EXPECT_FALSE(e.wait_for(0));
    e.set();
    e.wait();
    EXPECT_FALSE(e.is_set());
}

} // namespace
