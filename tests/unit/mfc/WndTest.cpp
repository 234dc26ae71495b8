// CWnd: a message-only window whose messages reach the object's WindowProc.
#include <afxwin.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

class Receiver : public CWnd {
  public:
    std::vector<WPARAM> received;
    bool ncDestroyed = false;

  protected:
    // Notes the payload of the one message under test, then hands every message to the base class
    // so that default handling still happens.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_USER + 7)
            received.push_back(wParam);
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Sets a flag only. The object lives on the test's stack, so it must not delete itself here.
    void PostNcDestroy() override { ncDestroyed = true; }
};

} // namespace

TEST(AfxWnd, MessageOnlyWindowReceivesPostsFromOtherThreads)
{
    Receiver window;
    ASSERT_TRUE(window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));
    ASSERT_NE(window.m_hWnd, nullptr);
    EXPECT_TRUE(IsWindow(window));
    // The object already has a window, so a second creation must fail.
    EXPECT_FALSE(window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));

    std::thread poster([&] {
        for (WPARAM i = 1; i <= 3; ++i)
            EXPECT_TRUE(window.PostMessage(WM_USER + 7, i));
        // Posted last as an end marker. Messages posted by one thread to one window keep their
        // order, so 1, 2 and 3 have been dispatched by the time it is seen.
        PostMessageW(window.m_hWnd, WM_USER + 8, 0, 0);
    });
    MSG message;
    // The window belongs to the thread that created it, so the posts are delivered only while this
    // thread pumps its queue.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
        if (message.message == WM_USER + 8)
            break;
    }
    // The lambda holds window by reference, so the thread must end before the window is destroyed.
    poster.join();
    EXPECT_EQ(window.received, (std::vector<WPARAM>{1, 2, 3}));

    // Saved first, because DestroyWindow sets m_hWnd to null.
    HWND handle = window.m_hWnd;
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(window.m_hWnd, nullptr);
    EXPECT_TRUE(window.ncDestroyed);
    EXPECT_FALSE(IsWindow(handle));
    // The Win32 call accepts a null window and posts to the calling thread's own queue, so the
    // failure expected here has to be reported by the object.
    EXPECT_FALSE(window.PostMessage(WM_USER + 7, 4));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(AfxWnd, DestructorDestroysTheWindow)
{
    HWND handle = nullptr;
    {
        CWnd window;
        ASSERT_TRUE(window.CreateEx(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));
        handle = window.GetSafeHwnd();
        EXPECT_TRUE(IsWindow(handle));
    }
    EXPECT_FALSE(IsWindow(handle));
    CWnd detached;
    ASSERT_TRUE(detached.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr));
    // After Detach the object no longer destroys the window, so the test has to do it through the
    // handle.
    handle = detached.Detach();
    EXPECT_EQ(detached.m_hWnd, nullptr);
    EXPECT_TRUE(IsWindow(handle));
    EXPECT_TRUE(DestroyWindow(handle));
}
