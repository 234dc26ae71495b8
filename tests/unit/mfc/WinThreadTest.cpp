// AfxBeginThread: waitable handles and MFC's auto-delete rule.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Atomic because worker threads increment it while the test thread reads it.
std::atomic<int> runs{0};

UINT AFX_CDECL CountAndReturn(LPVOID parameter)
{
    ++runs;
    // The parameter comes back as the thread's exit code, so a test can check that it arrived.
    return static_cast<UINT>(reinterpret_cast<uintptr_t>(parameter));
}

// Keeps its thread alive until the test sets the event, so the test decides when the thread ends.
UINT AFX_CDECL WaitForEvent(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 11;
}

} // namespace

TEST(AfxBeginThread, WithoutAutoDeleteTheObjectOutlivesTheWait)
{
    runs = 0;
    // Started suspended so that m_bAutoDelete can be cleared before the thread runs. A running
    // thread could finish and delete the object first.
    CWinThread* thread = AfxBeginThread(CountAndReturn, reinterpret_cast<LPVOID>(uintptr_t{200}),
                                        THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    EXPECT_NE(thread->m_nThreadID, 0u);
    EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    // The timeout and the zero count together show that the procedure has not started.
    EXPECT_EQ(WaitForSingleObject(thread->m_hThread, 20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(runs, 0);
    // ResumeThread returns the previous suspend count, here 1.
    EXPECT_EQ(thread->ResumeThread(), 1u);
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(*thread, &code));
    EXPECT_EQ(code, 200u);
    EXPECT_EQ(runs, 1);
    // With auto-delete off, the test owns the object. It is deleted last, because the wait and the
    // exit code both need its handle.
    delete thread;
}

TEST(AfxBeginThread, AutoDeleteWithADuplicatedHandle)
{
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CWinThread* thread = AfxBeginThread(WaitForEvent, release, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->m_bAutoDelete);
    HANDLE copy = nullptr;
    // The object takes its own handle with it when it deletes itself, so the copy is made while
    // the thread is still suspended. The wait and the exit code below use only the copy.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread->m_hThread, GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    thread->ResumeThread();
    thread = nullptr; // deletes itself once the procedure returns
    SetEvent(release);
    ASSERT_EQ(WaitForSingleObject(copy, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(copy, &code));
    EXPECT_EQ(code, 11u);
    CloseHandle(copy);
    CloseHandle(release);
}

TEST(AfxBeginThread, RunsAtOnceWithoutFlags)
{
    runs = 0;
    for (int i = 0; i < 8; ++i)
        ASSERT_NE(AfxBeginThread(CountAndReturn, nullptr), nullptr);
    // The returned objects delete themselves and may already be gone, so there is no handle to
    // wait on. The count is polled instead, up to 500 times with 2 ms sleeps, about a second at
    // least.
    for (int i = 0; i < 500 && runs < 8; ++i)
        Sleep(2);
    EXPECT_EQ(runs, 8);
}
