// Window classes and message-only windows: creation and destruction with their messages, posting
// to a window's thread, dispatching to its procedure, the desktop window.
//
// Lock order: the window table's mutex, then WaitHub's (taken inside PostToThread and
// DiscardWindowMessages), so that a window cannot be destroyed between the check and the post.
// Window procedures are always called with no lock held.
#include "ErrnoMapping.h"
#include "MessageQueue.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

using namespace WinPort;

namespace {

// Kept out of the window table: handles handed out there start at 0x20000 and go up, so none
// equals this one. Functions that accept the desktop therefore test for it themselves instead of
// relying on Find.
const HWND desktopWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));

// Each class is held by unique_ptr, so its address stays the same when the vector grows, and
// window records can keep a raw pointer to it. `windows` counts those records; UnregisterClassW
// refuses while it is above zero, which keeps the pointers valid.
struct WindowClass {
    std::wstring name; // lower case
    ATOM atom;
    WNDPROC procedure;
    int windows = 0;
};

// `procedure` is copied from the class at creation, so replacing it affects this window alone.
// `destroying` is set once and not cleared: it stops a second destruction and further posts, while
// Find still returns the record so that the last messages can be delivered.
struct WindowRecord {
    DWORD owner;
    WNDPROC procedure;
    WindowClass* windowClass;
    HWND parent;
    LONG_PTR userData = 0;
    bool destroying = false;
};

struct WindowTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::unordered_map<uintptr_t, WindowRecord> windows;
    // Steps by 2 and is not wound back when a window goes (0x20000, 0x20002, ...), so a stale
    // handle does not come to name a newer window.
    uintptr_t nextWindow = 0x20000;
    ATOM nextAtom = 0xC000;

    WindowTable()
    {
        // Present from the start, so a window of class "static" needs no registration. It takes
        // atom 0xC000; the first class registered after it gets 0xC001.
        classes.push_back(std::make_unique<WindowClass>(WindowClass{L"static", nextAtom++, DefWindowProcW}));
    }

    // Call with the mutex held, and drop the pointer when releasing it: another thread may then
    // erase the record.
    WindowRecord* Find(HWND window)
    {
        const auto found = windows.find(reinterpret_cast<uintptr_t>(window));
        return found == windows.end() ? nullptr : &found->second;
    }
};

// Never destroyed: threads that end after static destruction still destroy their windows.
WindowTable& Table()
{
    static auto* table = new WindowTable;
    return *table;
}

// Applied both to stored names and to names looked up, which is what makes class names match
// without regard to case. `text` must not be null.
std::wstring Lower(LPCWSTR text)
{
    std::wstring lower(text);
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return lower;
}

// Under the table's mutex.
WindowClass* FindClass(WindowTable& table, LPCWSTR name)
{
    if (!name)
        return nullptr;
    // A value that fits in 16 bits is an atom, not an address, so it must not be read as a string:
    // Lower is skipped for it. The null test comes first because null would pass for an atom as
    // well.
    const bool byAtom = IS_INTRESOURCE(name);
    const std::wstring lower = byAtom ? std::wstring() : Lower(name);
    for (auto& windowClass : table.classes) {
        if (byAtom ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                   : windowClass->name == lower)
            return windowClass.get();
    }
    return nullptr;
}

// Copies the procedure under the lock and calls it after release, since a procedure may well
// create, destroy or post to windows, which takes the same non-recursive mutex. The lookup is made
// anew for each message, so a procedure replaced during WM_NCCREATE already receives WM_CREATE. An
// unknown window yields 0.
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        if (const auto* record = table.Find(window))
            procedure = record->procedure;
    }
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// The count, the queued messages and the record go under one lock. The discard matters for a
// refused creation too: such a window was never marked as destroying, so messages may have been
// posted to it.
void Forget(HWND window)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    if (auto* record = table.Find(window)) {
        --record->windowClass->windows;
        DiscardWindowMessages(record->owner, window);
        table.windows.erase(reinterpret_cast<uintptr_t>(window));
    }
}

// For a parent A with a child B of the same thread the messages run: A WM_DESTROY, B WM_DESTROY, B
// WM_NCDESTROY, A WM_NCDESTROY. Both the lookup and the owner check come before any message is
// sent, so a failing call has no effect on the window.
BOOL DestroyWindowOf(HWND window, DWORD caller)
{
    if (window == desktopWindow)
        return Fail(ERROR_ACCESS_DENIED);
    std::vector<HWND> children;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        auto* record = table.Find(window);
        if (!record || record->destroying)
            return Fail(ERROR_INVALID_WINDOW_HANDLE);
        if (record->owner != caller)
            return Fail(ERROR_ACCESS_DENIED);
        // Set under the same lock as the check above, so only one call can go on. A procedure that
        // calls DestroyWindow again from WM_DESTROY gets ERROR_INVALID_WINDOW_HANDLE instead of
        // recursing.
        record->destroying = true;
        // Destroying a window flushes what was posted to it, as the platform does.
        DiscardWindowMessages(record->owner, window);
        // Handles are collected first because the procedures called below may add or erase
        // entries, which would upset a walk over the map.
        for (const auto& [value, other] : table.windows)
            if (other.parent == window)
                children.push_back(reinterpret_cast<HWND>(value));
    }
    CallProcedure(window, WM_DESTROY, 0, 0);
    // The result is ignored: a child that the WM_DESTROY handler has already destroyed just fails
    // the lookup.
    for (HWND child : children)
        DestroyWindowOf(child, caller);
    CallProcedure(window, WM_NCDESTROY, 0, 0);
    // Last, so that the procedure can still read its user data while it handles WM_NCDESTROY.
    Forget(window);
    return TRUE;
}

} // namespace

void WinPort::DestroyThreadWindows(DWORD threadId)
{
    // A snapshot, since DestroyWindowOf takes the mutex itself and changes the map.
    std::vector<HWND> owned;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        for (const auto& [value, record] : table.windows)
            if (record.owner == threadId && !record.destroying)
                owned.push_back(reinterpret_cast<HWND>(value));
    }
    for (HWND window : owned)
        DestroyWindowOf(window, threadId); // children already gone with their parent fail quietly
}

extern "C" ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass)
{
    // The order matters: null and atom values are ruled out before the name is dereferenced to
    // test for an empty string.
    if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
        IS_INTRESOURCE(windowClass->lpszClassName) || !*windowClass->lpszClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    // Lookup and insertion share one lock, so two threads cannot both register a name. Case is
    // ignored: "Foo" fails once "foo" exists.
    if (FindClass(table, windowClass->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    table.classes.push_back(std::make_unique<WindowClass>(
        WindowClass{Lower(windowClass->lpszClassName), table.nextAtom++, windowClass->lpfnWndProc}));
    return table.classes.back()->atom;
}

extern "C" BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    WindowClass* windowClass = FindClass(table, className);
    if (!windowClass)
        return Fail(ERROR_CLASS_DOES_NOT_EXIST);
    // A window in the middle of its destruction still counts, until Forget removes its record.
    if (windowClass->windows > 0)
        return Fail(ERROR_CLASS_HAS_WINDOWS);
    std::erase_if(table.classes, [&](const auto& entry) { return entry.get() == windowClass; });
    return TRUE;
}

extern "C" HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                                       int x, int y, int width, int height, HWND parent, HMENU menu,
                                       HINSTANCE instance, LPVOID param)
{
    // IsWindow locks the table itself, so this check has to come before the lock below.
    // HWND_MESSAGE is not a window in the table and needs its own exemption.
    if (parent && parent != HWND_MESSAGE && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Comes before the record is added: from then on other threads can find the window and post to
    // this one.
    EnsureMessageQueue();
    HWND window;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        WindowClass* windowClass = FindClass(table, className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        window = reinterpret_cast<HWND>(table.nextWindow);
        table.nextWindow += 2;
        ++windowClass->windows;
        // HWND_MESSAGE and the desktop are stored as no parent; the creation structure below still
        // carries the handle the caller passed.
        table.windows.emplace(
            reinterpret_cast<uintptr_t>(window),
            WindowRecord{GetCurrentThreadId(), windowClass->procedure, windowClass,
                         parent == HWND_MESSAGE || parent == desktopWindow ? nullptr : parent});
    }
    // Filled by position in the structure's own order, with height before width and y before x. It
    // lives on this stack frame, so a procedure may use the pointer only during the call.
    CREATESTRUCTW create{param,      instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
                         windowName, className, exStyle};
    if (!CallProcedure(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
        // A refusal here drops the record without WM_DESTROY or WM_NCDESTROY, unlike a refusal of
        // WM_CREATE below, which goes through the whole destruction.
        Forget(window);
        return nullptr;
    }
    // Windows has the client area worked out between the two, as the CreateWindowEx documentation
    // says; a window without a frame keeps the whole rectangle.
    const auto edge = [](int start, int size) {
        const long long end = static_cast<long long>(start) + size; // CW_USEDEFAULT must not overflow
        // Start 10 and size 100 give 110. CW_USEDEFAULT for both sums to -4294967296, which is
        // clamped to the lowest LONG.
        return static_cast<LONG>(std::clamp<long long>(end, std::numeric_limits<LONG>::min(),
                                                       std::numeric_limits<LONG>::max()));
    };
    RECT area{x, y, edge(x, width), edge(y, height)};
    CallProcedure(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&area));
    if (CallProcedure(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    return window;
}

extern "C" BOOL WINAPI DestroyWindow(HWND window)
{
    return DestroyWindowOf(window, GetCurrentThreadId());
}

extern "C" BOOL WINAPI IsWindow(HWND window)
{
    if (window == desktopWindow)
        return TRUE;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    return table.Find(window) ? TRUE : FALSE;
}

extern "C" HWND WINAPI GetDesktopWindow(void)
{
    return desktopWindow;
}

extern "C" DWORD WINAPI GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    DWORD owner = 0;
    {
        auto& table = Table();
        std::lock_guard lock(table.mutex);
        const auto* record = table.Find(window);
        // The desktop has no record but is valid: it reports thread 0 without an error, and the
        // process id is still written. For an unknown handle `processId` is left untouched.
        if (!record && window != desktopWindow) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        owner = record ? record->owner : 0;
    }
    if (processId)
        *processId = GetCurrentProcessId();
    return owner;
}

// A return of 0 may be a stored value or a failure. Success leaves the last error as it was, so a
// caller who must tell them apart clears it beforehand.
extern "C" LONG_PTR WINAPI GetWindowLongPtrW(HWND window, int index)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto* record = table.Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWLP_USERDATA)
        return record->userData;
    if (index == GWLP_WNDPROC)
        return reinterpret_cast<LONG_PTR>(record->procedure);
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
}

extern "C" LONG_PTR WINAPI SetWindowLongPtrW(HWND window, int index, LONG_PTR value)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    auto* record = table.Find(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR previous = 0;
    if (index == GWLP_USERDATA) {
        previous = record->userData;
        record->userData = value;
    } else if (index == GWLP_WNDPROC && value) {
        previous = reinterpret_cast<LONG_PTR>(record->procedure);
        record->procedure = reinterpret_cast<WNDPROC>(value);
    } else {
        SetLastError(index == GWLP_WNDPROC ? ERROR_INVALID_PARAMETER : ERROR_INVALID_INDEX);
    }
    return previous;
}

extern "C" LRESULT WINAPI DefWindowProcW(HWND, UINT message, WPARAM, LPARAM)
{
    // Creation goes on unless a procedure refuses it; nothing else needs a default here.
    return message == WM_NCCREATE ? TRUE : 0;
}

extern "C" BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Without a window the message goes to the calling thread's own queue, which is created first
    // if need be.
    if (!window) {
        EnsureMessageQueue();
        return PostToThread(GetCurrentThreadId(), nullptr, message, wParam, lParam);
    }
    if (window == desktopWindow)
        return TRUE;
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto* record = table.Find(window);
    // Destruction has already flushed the window's messages, so nothing more may be queued for it.
    if (!record || record->destroying)
        return Fail(ERROR_INVALID_WINDOW_HANDLE);
    return PostToThread(record->owner, window, message, wParam, lParam);
}

extern "C" BOOL WINAPI TranslateMessage(const MSG*)
{
    return FALSE;
}

extern "C" LRESULT WINAPI DispatchMessageW(const MSG* message)
{
    // Messages posted to a thread carry no window, hence no procedure to call.
    if (!message || !message->hwnd)
        return 0;
    // Procedures run only on their window's own thread. The desktop (owner 0) and windows
    // destroyed since the message was queued stop here too.
    if (GetWindowThreadProcessId(message->hwnd, nullptr) != GetCurrentThreadId())
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}
