// Message queues: posted messages in order, WM_QUIT after them, the Get/Peek/MsgWait functions.
// Queues live in the process-wide table below, guarded by WaitHub's mutex so that
// MsgWaitForMultipleObjects can wait for handles and messages at once.
#include "MessageQueue.h"

#include "ErrnoMapping.h"
#include "KernelObject.h"

#include <deque>
#include <unordered_map>

using namespace WinPort;

namespace {

// The platform's limit of posted messages per queue.
constexpr size_t maximumPostedMessages = 10000;
// Matches tests for this value before it compares windows, so -1 selects messages whose hwnd is
// null, while a null filter lets messages of any window through.
const HWND threadMessagesOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

// WM_QUIT is kept as a flag and a code rather than an entry in the deque. It therefore doesn't
// count towards the limit, and a second PostQuitMessage before delivery just replaces the code.
struct Queue {
    std::deque<MSG> messages;
    bool quitPending = false;
    int quitCode = 0;
};

// Guarded by WaitHub::Mutex(); never destroyed (threads may end after static destruction).
std::unordered_map<DWORD, std::shared_ptr<Queue>>& Queues()
{
    static auto* queues = new std::unordered_map<DWORD, std::shared_ptr<Queue>>;
    return *queues;
}

// The thread's own reference to its queue. The destructor runs the teardown when thread storage
// goes; if EndThreadMessaging has already run, the queue is null and the second call returns at
// once.
struct QueueOwner {
    DWORD threadId = 0;
    std::shared_ptr<Queue> queue;
    ~QueueOwner() { EndThreadMessaging(); }
};
thread_local QueueOwner owner;

// Call this before locking the hub mutex, because EnsureMessageQueue takes that mutex itself when
// the queue has to be created.
Queue& OwnQueue()
{
    EnsureMessageQueue();
    return *owner.queue;
}

bool Matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax)
{
    if (window == threadMessagesOnly) {
        if (message.hwnd)
            return false;
    } else if (window && message.hwnd != window) {
        return false;
    }
    // Both bounds 0 mean no range filter. Otherwise the range is inclusive at both ends, so equal
    // bounds select a single message number.
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message.message >= filterMin && message.message <= filterMax;
}

// The next message the filters let through, WM_QUIT once the posted ones are gone. Under the hub mutex.
bool Take(Queue& queue, MSG& out, HWND window, UINT filterMin, UINT filterMax, bool remove)
{
    // The oldest match wins, and messages that don't match stay where they are.
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (Matches(*it, window, filterMin, filterMax)) {
            out = *it;
            if (remove)
                queue.messages.erase(it);
            return true;
        }
    }
    // WM_QUIT ignores both filters and only needs the scan to find nothing. With 0x200 queued and
    // a filter of 0x100 to 0x108, a pending quit is delivered while 0x200 stays in the queue.
    if (!queue.quitPending)
        return false;
    out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove)
        queue.quitPending = false;
    return true;
}

// A window filter must name a window of the calling thread (or be null or -1).
bool IsAcceptableFilter(HWND window)
{
    if (!window || window == threadMessagesOnly)
        return true;
    // Both tests are needed: a live window of another thread is refused too, since its messages go
    // to that thread's queue.
    return IsWindow(window) && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

} // namespace

void WinPort::EnsureMessageQueue()
{
    if (owner.queue)
        return;
    owner.threadId = GetCurrentThreadId();
    owner.queue = std::make_shared<Queue>();
    std::lock_guard lock(WaitHub::Mutex());
    // The table shares ownership with the thread, so other threads can find the queue by id.
    Queues()[owner.threadId] = owner.queue;
}

BOOL WinPort::PostToThread(DWORD threadId, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The lock spans lookup and insertion, so the target thread can't erase its queue in between.
    std::lock_guard lock(WaitHub::Mutex());
    const auto found = Queues().find(threadId);
    if (found == Queues().end())
        return Fail(ERROR_INVALID_THREAD_ID);
    auto& messages = found->second->messages;
    if (messages.size() >= maximumPostedMessages)
        return Fail(ERROR_NOT_ENOUGH_QUOTA);
    messages.push_back(MSG{window, message, wParam, lParam, GetTickCount(), {0, 0}});
    // Every waiter shares one condition, so all are woken and each tests its own predicate; waking
    // just one could pick a thread this message isn't for.
    WaitHub::NotifyAll();
    return TRUE;
}

void WinPort::DiscardWindowMessages(DWORD threadId, HWND window)
{
    std::lock_guard lock(WaitHub::Mutex());
    const auto found = Queues().find(threadId);
    if (found == Queues().end())
        return;
    std::erase_if(found->second->messages, [&](const MSG& message) { return message.hwnd == window; });
}

void WinPort::EndThreadMessaging()
{
    if (!owner.queue)
        return;
    // Runs before the lock is taken and while the queue is still registered, so a message posted
    // to this thread during the destruction still finds a queue and is dropped with it.
    DestroyThreadWindows(owner.threadId);
    std::lock_guard lock(WaitHub::Mutex());
    Queues().erase(owner.threadId);
    owner.queue.reset();
}

extern "C" BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    return PostToThread(threadId, nullptr, message, wParam, lParam);
}

extern "C" void WINAPI PostQuitMessage(int exitCode)
{
    Queue& queue = OwnQueue();
    std::lock_guard lock(WaitHub::Mutex());
    queue.quitPending = true;
    queue.quitCode = exitCode;
    WaitHub::NotifyAll();
}

extern "C" BOOL WINAPI GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (!IsAcceptableFilter(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    Queue& queue = OwnQueue();
    std::unique_lock lock(WaitHub::Mutex());
    // The predicate removes the message itself, so finding and taking it are one step under the
    // mutex. It is tested before the first sleep, so a message already queued returns without
    // blocking.
    WaitHub::Changed().wait(lock, [&] { return Take(queue, *message, window, filterMin, filterMax, true); });
    // The test is on the message number, so a WM_QUIT posted like any other message ends the loop
    // as well.
    return message->message == WM_QUIT ? FALSE : TRUE;
}

extern "C" BOOL WINAPI PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax,
                                    UINT removeMessage)
{
    if (!message || !IsAcceptableFilter(window))
        return FALSE;
    Queue& queue = OwnQueue();
    std::lock_guard lock(WaitHub::Mutex());
    return Take(queue, *message, window, filterMin, filterMax, (removeMessage & PM_REMOVE) != 0) ? TRUE
                                                                                                 : FALSE;
}

extern "C" DWORD WINAPI MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                                  DWORD milliseconds, DWORD wakeMask)
{
    std::vector<std::shared_ptr<WaitableObject>> objects;
    if (!ResolveWaitHandles(count, handles, objects))
        return WAIT_FAILED;
    Queue& queue = OwnQueue();
    std::function<bool()> wake;
    // Tests for presence, not arrival, so a message left over from an earlier peek counts,
    // whatever its window. The lambda doesn't lock and must be evaluated under the hub mutex.
    // Without these mask bits wake stays empty.
    if (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE))
        wake = [&queue] { return !queue.messages.empty() || queue.quitPending; };
    return WaitOnObjects(objects, waitAll != FALSE, milliseconds, wake);
}
