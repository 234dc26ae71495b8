// Critical sections, events, waits, threads and their handles.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Ties the section's lifetime to a scope, so it is deleted even when an ASSERT returns early. No
// thread may still be using it at that point.
struct CriticalSection {
    CRITICAL_SECTION section;
    CriticalSection() { InitializeCriticalSection(&section); }
    ~CriticalSection() { DeleteCriticalSection(&section); }
};

// Tries from a new thread because the owner could always enter again. A successful try is undone
// on that same thread, since only the owner may leave. The join makes the result ready before it
// is returned.
bool TryFromOtherThread(CRITICAL_SECTION& section)
{
    bool entered = false;
    std::thread([&] {
        entered = TryEnterCriticalSection(&section);
        if (entered)
            LeaveCriticalSection(&section);
    }).join();
    return entered;
}

} // namespace

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreadsUntilFullyLeft)
{
    CriticalSection lock;
    // Each call returns the previous spin count: 0 from the plain initialisation, then the 4000
    // just set.
    EXPECT_EQ(SetCriticalSectionSpinCount(&lock.section, 4000), 0u);
    EXPECT_EQ(SetCriticalSectionSpinCount(&lock.section, 4000), 4000u);

    // The owner's entry count goes 1, 2, 1, 0 through this test, and another thread gets in only
    // at 0.
    EnterCriticalSection(&lock.section);
    ASSERT_TRUE(TryEnterCriticalSection(&lock.section)); // the owner may enter again
    EXPECT_FALSE(TryFromOtherThread(lock.section));
    LeaveCriticalSection(&lock.section);
    EXPECT_FALSE(TryFromOtherThread(lock.section)); // still held once
    LeaveCriticalSection(&lock.section);
    EXPECT_TRUE(TryFromOtherThread(lock.section));
}

TEST(CriticalSection, SerialisesCountersAcrossThreads)
{
    CriticalSection lock;
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Either path leaves the section entered exactly once, so a single leave is
                // enough.
                if (!TryEnterCriticalSection(&lock.section))
                    EnterCriticalSection(&lock.section);
                // A plain int, protected by the section alone. Without it, increments from
                // different threads could overwrite each other and the total would fall short of 4
                // x 10000.
                ++counter;
                LeaveCriticalSection(&lock.section);
            }
        });
    // The threads use the counter and the lock by reference, so all must end before the total is
    // read and the lock is destroyed.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Event, ManualResetReleasesEveryWaitAutoResetOnlyOne)
{
    // The second argument selects manual reset and the third the initial state. This event starts
    // unset, the automatic one set.
    HANDLE manual = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_TRUE(manual && automatic);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    // This wait succeeds and resets the event in the same step, so the next one times out.
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 10), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(CloseHandle(manual));
    EXPECT_TRUE(CloseHandle(automatic));
    // Events with a name are refused outright; callers have to share the handle instead.
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, L"named"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(Wait, MultipleObjectsAnyAndAll)
{
    HANDLE events[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    SetEvent(events[1]);
    // Only the second event is set. Waiting for any returns its index, 1, while waiting for all
    // times out because the first is missing.
    EXPECT_EQ(WaitForMultipleObjects(2, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    std::thread setter([&] {
        Sleep(20);
        SetEvent(events[0]);
    });
    // Sleeps until the setter thread supplies the missing event. Both are manual-reset, so the
    // second is still set from before.
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
    for (HANDLE event : events)
        CloseHandle(event);
}

TEST(Wait, RefusesBadArguments)
{
    // Created set, so a call that accepted the repeated handle would return at once with
    // WAIT_OBJECT_0 and not WAIT_FAILED.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE twice[2] = {event, event};
    // One entry more than a single wait accepts.
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    std::fill(std::begin(many), std::end(many), event);
    HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7654320));
    // No handles at all, the same handle twice, and too many handles count as bad parameters. A
    // value that was never a handle gets its own error.
    struct Case {
        DWORD count;
        const HANDLE* handles;
        DWORD error;
    } cases[] = {
        {0, twice, ERROR_INVALID_PARAMETER},
        {2, twice, ERROR_INVALID_PARAMETER},
        {MAXIMUM_WAIT_OBJECTS + 1, many, ERROR_INVALID_PARAMETER},
        {1, &bogus, ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, FALSE, 0), WAIT_FAILED) << c.count;
        EXPECT_EQ(GetLastError(), c.error) << c.count;
    }
    CloseHandle(event);
}

TEST(Thread, HandleStaysWaitableAfterTheEndUntilClosed)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID argument) -> DWORD { return *static_cast<DWORD*>(argument) + 1; }, &id, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(thread), id);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    Sleep(10);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0); // ended threads stay signalled
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The thread returns its argument plus one, so this match shows that both the argument and the
    // exit code were passed through.
    EXPECT_EQ(code, id + 1);
    EXPECT_TRUE(CloseHandle(thread));
    // Closing ends the handle's validity: a wait fails at once instead of blocking, and a second
    // close is refused.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(thread));
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    // The thread function is a lambda without captures, so the flag has to be static. It is reset
    // here in case the test runs more than once.
    static std::atomic<bool> ran;
    ran = false;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            ran = true;
            return 7;
        },
        nullptr, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(ran);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    // A thread that has not returned yet reports STILL_ACTIVE, even if it has never started
    // running.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // ResumeThread returns the suspend count from before the call. It is 1 here, so the thread
    // starts, and 0 for the ended thread below.
    EXPECT_EQ(ResumeThread(thread), 1u);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ResumeThread(thread), 0u);
    CloseHandle(thread);
}

TEST(Thread, DuplicateKeepsTheObjectAfterTheOriginalIsClosed)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The thread blocks on the event, so it is still running while its handle is duplicated and
    // the original closed.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID argument) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(argument), INFINITE);
            return 3;
        },
        event, 0, nullptr);
    HANDLE copy = nullptr;
    // The requested access of 0 is ignored because DUPLICATE_SAME_ACCESS copies the rights of the
    // source handle.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    EXPECT_FALSE(CloseHandle(thread)); // closed by DUPLICATE_CLOSE_SOURCE
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(copy, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(copy, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(copy);
    CloseHandle(event);
}

TEST(Thread, CurrentThreadPseudoHandleAndPriorities)
{
    EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
    // The pseudo handle is a constant, not an owned resource. Closing it succeeds without effect,
    // and the calls below go on using it.
    EXPECT_TRUE(CloseHandle(GetCurrentThread()));
    EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 5));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Restores the priority, since later tests may run on this same thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);

    DWORD otherId = 0;
    std::thread([&] { otherId = GetCurrentThreadId(); }).join();
    EXPECT_NE(otherId, GetCurrentThreadId());
}
