// Message-only windows, posted messages and message queues.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// HWND_MESSAGE as the parent makes a window that only receives messages and never appears on
// screen. It belongs to the calling thread, whose queue gets its messages. STATIC is a predefined
// class, so the default needs no registration.
HWND CreateMessageWindow(LPCWSTR className = L"STATIC")
{
    return CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// A window owned by a thread of its own, which records what it reads until WM_QUIT.
class WindowThread {
  public:
    // Returns only after the new thread has stored its window, so the caller can use that field at
    // once. The other two public fields are written without a lock and may be read only after
    // Join().
    WindowThread()
    {
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // The thread writes through this, so the object must stay in place until Join().
        // Destroying a std::thread that has not been joined terminates the program.
        thread = std::thread([this, ready] {
            window = CreateMessageWindow();
            SetEvent(ready);
            MSG message;
            // GetMessageW returns 0 for WM_QUIT and -1 on an error, and either ends the loop.
            // WM_QUIT is therefore not recorded, but it remains in message, whose wParam holds the
            // exit code.
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                received.push_back(message);
            quitCode = static_cast<int>(message.wParam);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    // Blocks until the thread has read WM_QUIT, so that message must be posted first.
    void Join() { thread.join(); }

    HWND window = nullptr;
    std::vector<MSG> received;
    int quitCode = 0;

  private:
    std::thread thread;
};

} // namespace

TEST(Messages, PostedMessagesArriveInOrderOnTheOwningThread)
{
    WindowThread owner;
    ASSERT_NE(owner.window, nullptr);
    // wParam carries the sequence number and lParam its double, so the checks below notice a lost,
    // swapped or altered message.
    for (WPARAM i = 0; i < 200; ++i)
        ASSERT_TRUE(PostMessageW(owner.window, WM_USER + 1, i, static_cast<LPARAM>(i * 2)));
    // The id has to be fetched while the window still exists, since it is needed again after the
    // thread has ended.
    DWORD ownerThread = GetWindowThreadProcessId(owner.window, nullptr);
    EXPECT_NE(ownerThread, GetCurrentThreadId());
    // PostQuitMessage would only reach the calling thread. Posted from here, WM_QUIT comes after
    // the 200 messages, so all of them are recorded before the loop ends with code 5.
    ASSERT_TRUE(PostThreadMessageW(ownerThread, WM_QUIT, 5, 0));
    owner.Join();
    ASSERT_EQ(owner.received.size(), 200u);
    for (size_t i = 0; i < owner.received.size(); ++i) {
        EXPECT_EQ(owner.received[i].hwnd, owner.window);
        EXPECT_EQ(owner.received[i].message, static_cast<UINT>(WM_USER + 1));
        EXPECT_EQ(owner.received[i].wParam, i);
        EXPECT_EQ(owner.received[i].lParam, static_cast<LPARAM>(i * 2));
    }
    EXPECT_EQ(owner.quitCode, 5);
    // The thread has ended: its window went with it, and so did its queue.
    EXPECT_FALSE(IsWindow(owner.window));
    EXPECT_FALSE(PostThreadMessageW(ownerThread, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

TEST(Messages, PostingToDestroyedOrInvalidWindowsFails)
{
    HWND window = CreateMessageWindow();
    ASSERT_TRUE(IsWindow(window));
    ASSERT_TRUE(DestroyWindow(window));
    // One handle that was valid until just now, one arbitrary value, and the constant that serves
    // as a parent when creating windows but is no target for posts.
    const HWND invalid[] = {window, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234)), HWND_MESSAGE};
    for (HWND target : invalid) {
        SetLastError(0);
        EXPECT_FALSE(PostMessageW(target, WM_USER, 0, 0));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    }
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(DestroyWindow(window));
}

TEST(Messages, DestroyingAWindowDropsWhatWasQueuedForIt)
{
    HWND kept = CreateMessageWindow();
    HWND dropped = CreateMessageWindow();
    PostMessageW(dropped, WM_USER, 1, 0);
    PostMessageW(kept, WM_USER, 2, 0);
    DestroyWindow(dropped);
    MSG message;
    // The message for the destroyed window was posted first, yet the first one read is for the
    // kept window, and nothing follows it.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, kept);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(kept);
}

TEST(Messages, NullWindowPostsToTheCallingThreadAndFiltersSelect)
{
    HWND window = CreateMessageWindow();
    ASSERT_TRUE(PostMessageW(nullptr, WM_APP, 1, 0));
    ASSERT_TRUE(PostMessageW(window, WM_USER, 2, 0));
    ASSERT_TRUE(PostMessageW(window, WM_USER + 5, 3, 0));
    MSG message;
    // As a window filter, -1 selects only messages posted to the thread without a window. A null
    // filter accepts those and window messages alike.
    const HWND threadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
    // PM_NOREMOVE leaves the message queued, which is why the same one turns up again in the last
    // successful peek.
    ASSERT_TRUE(PeekMessageW(&message, threadOnly, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, 1u);
    // The range starts above WM_USER, so message 3 is taken before message 2 although it was
    // posted later.
    ASSERT_TRUE(PeekMessageW(&message, window, WM_USER + 1, WM_USER + 9, PM_REMOVE));
    EXPECT_EQ(message.wParam, 3u);
    ASSERT_TRUE(PeekMessageW(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.wParam, 1u);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(window);
}

TEST(Messages, QuitComesAfterThePostedMessages)
{
    // Quit is kept as a pending state and not as a queue entry. It is reported once no matching
    // posted message is left, so the WM_USER posted afterwards still comes first.
    PostQuitMessage(9);
    PostMessageW(nullptr, WM_USER, 0, 0);
    MSG message;
    EXPECT_EQ(GetMessageW(&message, nullptr, WM_USER, WM_USER), TRUE);
    EXPECT_EQ(GetMessageW(&message, nullptr, WM_USER, WM_USER), FALSE); // quit ignores the filter
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 9u);
    // GetMessageW has used up the quit state. If it stayed pending, later message loops on this
    // thread would end early.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, WindowProcedureSeesLifecycleAndDispatchedMessages)
{
    // Static because the window procedure must be a lambda without captures to convert to a
    // function pointer. It is cleared so that a repeated run starts empty.
    static std::vector<UINT> seen;
    seen.clear();
    WNDCLASSW windowClass{};
    windowClass.lpszClassName = L"RecorderClass";
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        seen.push_back(message);
        // The value 42 lets the test see that DispatchMessageW hands back the procedure's result.
        // Everything else needs the default handling: creation fails if WM_NCCREATE returns 0.
        return message == WM_USER ? 42 : DefWindowProcW(window, message, wParam, lParam);
    };
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(RegisterClassW(&windowClass), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    HWND window = CreateMessageWindow(L"recorderclass"); // class names ignore case
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_USER, 0, 0);
    MSG message;
    ASSERT_TRUE(GetMessageW(&message, window, 0, 0));
    EXPECT_EQ(DispatchMessageW(&message), 42);
    // A class cannot be unregistered while one of its windows exists. The same call succeeds
    // below, after DestroyWindow.
    EXPECT_FALSE(UnregisterClassW(L"RecorderClass", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    // The first three arrive during CreateWindowExW and the last two during DestroyWindow. WM_USER
    // appears only once it is dispatched, as posting alone does not call the procedure.
    EXPECT_EQ(seen, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_USER, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_TRUE(UnregisterClassW(L"RecorderClass", nullptr));
    EXPECT_EQ(CreateMessageWindow(L"RecorderClass"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Messages, OnlyTheOwnerDestroysAWindow)
{
    HWND window = CreateMessageWindow();
    BOOL destroyed = TRUE;
    DWORD error = 0;
    std::thread([&] {
        destroyed = DestroyWindow(window);
        // The last error is kept per thread, so it must be read here and carried out in a
        // variable.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DestroyWindow(window));
}

TEST(Messages, DesktopWindowIsValidAcceptsPostsAndCannotBeDestroyed)
{
    HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, nullptr);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_TRUE(PostMessageW(desktop, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // The post to the desktop window succeeded but did not land in this thread's queue.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, MsgWaitWakesForAPostOrAHandle)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 10, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    // Taken before the thread starts, because inside the lambda the call would return the poster's
    // own id.
    const DWORD self = GetCurrentThreadId();
    std::thread poster([self] {
        Sleep(20);
        PostThreadMessageW(self, WM_USER, 0, 0);
    });
    // With one handle, WAIT_OBJECT_0 means the handle and WAIT_OBJECT_0 + 1 means message input.
    // The event is still unset, so only the post can end this wait.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0 + 1);
    poster.join();
    MSG message;
    // Removing the message leaves the event as the only thing that can end the next wait.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    SetEvent(event);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    CloseHandle(event);
}
