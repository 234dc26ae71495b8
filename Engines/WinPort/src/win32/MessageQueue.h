#pragma once
// Per-thread message queues: what the window functions need from them.
#include <windows.h>

namespace WinPort {

// Gives the calling thread its queue if it has none yet.
void EnsureMessageQueue();
// Queues a posted message for a thread; FALSE with ERROR_INVALID_THREAD_ID when the thread has no
// queue, ERROR_NOT_ENOUGH_QUOTA when its queue is full.
BOOL PostToThread(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Drops every message queued for the window.
void DiscardWindowMessages(DWORD threadId, HWND window);
// The end of a thread's messaging: its windows are destroyed and its queue dropped. Runs when a
// thread ends (explicitly for threads of CreateThread, from thread storage for others).
void EndThreadMessaging();

// Implemented with the windows: destroys every window the thread still owns.
void DestroyThreadWindows(DWORD threadId);

} // namespace WinPort
