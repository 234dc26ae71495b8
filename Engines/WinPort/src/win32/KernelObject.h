#pragma once
// Kernel objects behind HANDLEs, the process-wide handle table, and the one lock and condition
// that every wait of the process uses.
//
// Handles are entries of the table, each holding one reference on its object (std::shared_ptr):
// an object lives until its last handle is closed and every call that looked it up is done with
// it. Handle values are never reused, so a stale handle is refused rather than mistaken.
//
// Every waitable state (signalled flags, suspend counts, message queues) is guarded by WaitHub's
// mutex and announced through its condition; a single lock keeps waits on several objects (and on a
// message queue) simple and free of lost wake-ups. Waits are rare enough here that the shared lock
// costs nothing that matters.
#include <windows.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace WinPort {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // False for objects that have a closing function of their own (find handles: FindClose).
    virtual bool ClosedByCloseHandle() const { return true; }
};

class WaitableObject : public KernelObject {
  public:
    // Both run under WaitHub::Mutex().
    virtual bool IsSignalled() const = 0;
    // Called when a wait is satisfied by this object (auto-reset events reset here).
    virtual void Consume() {}
};

struct WaitHub {
    static std::mutex& Mutex();
    // Call with the mutex held, after changing any waitable state.
    static void NotifyAll();
    static std::condition_variable& Changed();
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
// The object behind a handle (the pseudo handle GetCurrentThread() included); null when unknown.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <typename T> std::shared_ptr<T> LookupHandleAs(HANDLE handle)
{
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes the handle if it exists and `mayClose` accepts its object; false otherwise.
bool RemoveHandle(HANDLE handle, const std::function<bool(const KernelObject&)>& mayClose);

// Waits until one (or, with waitAll, every) object is signalled, or `wake` (checked under the hub
// mutex) holds, or the time is up. Returns the index of the object, objects.size() for `wake`, or
// WAIT_TIMEOUT.
DWORD WaitOnObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll,
                    DWORD milliseconds, const std::function<bool()>& wake);

// Resolves handles for a wait: duplicates and more than MAXIMUM_WAIT_OBJECTS are refused with
// ERROR_INVALID_PARAMETER, unknown or non-waitable handles with ERROR_INVALID_HANDLE (false, last
// error set).
bool ResolveWaitHandles(DWORD count, const HANDLE* handles,
                        std::vector<std::shared_ptr<WaitableObject>>& objects);

// The thread object of the calling thread (made on first use for threads not started by
// CreateThread).
std::shared_ptr<KernelObject> CurrentThreadObject();

} // namespace WinPort
