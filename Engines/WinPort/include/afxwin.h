#pragma once
// WinPort's MFC subset: windows and worker threads on top of afx.h.
#include "afx.h"

// What this header declares is what libWinPort.so exports: the library is built with hidden
// visibility, so its engines stay its own.
#if !defined(_WIN32)
#pragma GCC visibility push(default)
#endif

// --- windows ---
// A CWnd owns the window it created. CreateEx with a null class name makes a window of the
// subset's own class, whose messages reach the virtual WindowProc of the object (there are no
// message maps: override WindowProc). A message-only window for posted notifications:
//     CWnd window;
//     window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
// Its messages are read on the creating thread (GetMessageW / PeekMessageW + DispatchMessageW).
class CWnd : public CObject {
  public:
    CWnd() = default;
    // Destroys the window if the object still holds one and the calling thread owns it.
    ~CWnd() override;

    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();
    BOOL Attach(HWND window);
    HWND Detach();

    // Without a window this fails with ERROR_INVALID_WINDOW_HANDLE rather than posting to the
    // calling thread's queue as ::PostMessageW(nullptr, ...) would.
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        if (!m_hWnd) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }
    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    HWND m_hWnd = nullptr;

  protected:
    // Called for every message of a window made by CreateEx with a null class name.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the last message (WM_NCDESTROY), once m_hWnd is cleared.
    virtual void PostNcDestroy() {}

  private:
    static LRESULT CALLBACK RoutingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// --- worker threads ---
typedef UINT(AFX_CDECL* AFX_THREADPROC)(LPVOID parameter);

// A worker thread running AFX_THREADPROC. As in MFC, with m_bAutoDelete (the default) the object
// deletes itself, closing m_hThread, as soon as the procedure returns, so neither the object nor
// its handle may be used after the thread could have ended. A caller that waits for the thread
// keeps the object alive in one of two ways:
//     CWinThread* thread = AfxBeginThread(proc, arg, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
//     thread->m_bAutoDelete = FALSE;          // before the thread runs
//     thread->ResumeThread();
//     WaitForSingleObject(thread->m_hThread, INFINITE);
//     delete thread;                          // closes the handle
// or, also with CREATE_SUSPENDED, DuplicateHandle(m_hThread) before ResumeThread, then wait on and
// close the duplicate while the object deletes itself.
class CWinThread : public CObject {
  public:
    CWinThread(AFX_THREADPROC procedure, LPVOID parameter);
    // Closes m_hThread.
    ~CWinThread() override;

    // Starts the thread; with CREATE_SUSPENDED it waits for ResumeThread.
    BOOL CreateThread(DWORD createFlags = 0, UINT stackSize = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);
    DWORD ResumeThread() { return ::ResumeThread(m_hThread); }
    int GetThreadPriority() { return ::GetThreadPriority(m_hThread); }
    BOOL SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
    operator HANDLE() const { return m_hThread; }

    // Deletes the object when m_bAutoDelete is set; called when the procedure has returned.
    virtual void Delete();

    HANDLE m_hThread = nullptr;
    DWORD m_nThreadID = 0;
    BOOL m_bAutoDelete = TRUE;
    AFX_THREADPROC m_pfnThreadProc;
    LPVOID m_pThreadParams;

  private:
    static DWORD WINAPI Entry(LPVOID self);
};

// Starts a worker thread at the given priority; null when it cannot be started.
CWinThread* AFXAPI AfxBeginThread(AFX_THREADPROC procedure, LPVOID parameter,
                                  int priority = THREAD_PRIORITY_NORMAL, UINT stackSize = 0,
                                  DWORD createFlags = 0, LPSECURITY_ATTRIBUTES attributes = nullptr);

#if !defined(_WIN32)
#pragma GCC visibility pop
#endif
