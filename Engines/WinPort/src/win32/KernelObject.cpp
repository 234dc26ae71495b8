/*
 * Maps handle values to shared objects and puts threads to sleep until objects are signalled.
 * Handles are resolved to shared pointers under the table's mutex first, and the wait then runs on
 * those pointers under the hub's mutex, so closing a handle during a wait does not destroy its
 * object. A waiter tests the state, sleeps on the shared condition and tests again after each
 * wake-up, which is why a change of state has to be followed by NotifyAll.
 */
#include "KernelObject.h"

#include <chrono>
#include <unordered_map>

namespace WinPort {
namespace {

const auto pseudoCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Values go up in steps of 4: 0x1000, 0x1004 and so on, well away from null and the small
    // negative pseudo handles.
    uintptr_t next = 0x1000;
};

// Never destroyed: threads that outlive static destruction may still close handles.
HandleTable& Table()
{
    static auto* table = new HandleTable;
    return *table;
}

struct HubState {
    std::mutex mutex;
    std::condition_variable changed;
};

HubState& Hub()
{
    static auto* hub = new HubState;
    return *hub;
}

bool Satisfied(const std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll, DWORD& result)
{
    if (waitAll) {
        // An empty set does not count as fulfilled, so waiting for all of nothing does not return
        // at once.
        if (objects.empty())
            return false;
        for (const auto& object : objects)
            if (!object->IsSignalled())
                return false;
        // A separate pass, so no object is consumed unless all of them are signalled.
        for (const auto& object : objects)
            object->Consume();
        result = WAIT_OBJECT_0;
        return true;
    }
    // The lowest signalled index wins and only that object is consumed; the others stay signalled
    // for later waits.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled()) {
            objects[i]->Consume();
            result = static_cast<DWORD>(WAIT_OBJECT_0 + i);
            return true;
        }
    }
    return false;
}

} // namespace

std::mutex& WaitHub::Mutex()
{
    return Hub().mutex;
}
void WaitHub::NotifyAll()
{
    Hub().changed.notify_all();
}
std::condition_variable& WaitHub::Changed()
{
    return Hub().changed;
}

HANDLE AddHandle(std::shared_ptr<KernelObject> object)
{
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const uintptr_t value = table.next;
    table.next += 4;
    table.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle)
{
    // The pseudo handle has no table entry; it stands for whichever thread makes the call.
    if (handle == pseudoCurrentThread)
        return CurrentThreadObject();
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.objects.end() ? nullptr : found->second;
}

bool RemoveHandle(HANDLE handle, const std::function<bool(const KernelObject&)>& mayClose)
{
    // Declared before the lock and so destroyed after it: a destructor that closes other handles
    // would otherwise block on the table mutex.
    std::shared_ptr<KernelObject> released; // destroyed outside the table lock
    auto& table = Table();
    std::lock_guard lock(table.mutex);
    const auto found = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    // `mayClose` runs with the table locked and must not call the handle functions itself.
    if (found == table.objects.end() || !mayClose(*found->second))
        return false;
    released = std::move(found->second);
    table.objects.erase(found);
    return true;
}

DWORD WaitOnObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects, bool waitAll,
                    DWORD milliseconds, const std::function<bool()>& wake)
{
    // Fixed once, so wake-ups meant for other waiters do not extend the time. It is not used for
    // INFINITE.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(WaitHub::Mutex());
    for (;;) {
        DWORD result = WAIT_TIMEOUT;
        if (waitAll && wake) {
            // Every object and the wake condition together.
            bool all = wake();
            for (const auto& object : objects)
                all = all && object->IsSignalled();
            if (all) {
                for (const auto& object : objects)
                    object->Consume();
                return static_cast<DWORD>(objects.size());
            }
        } else if (Satisfied(objects, waitAll, result)) {
            return result;
        } else if (wake && wake()) {
            return static_cast<DWORD>(objects.size());
        }
        // The condition is shared by all waits, so a wake-up proves nothing and the loop tests
        // again. With 0 milliseconds the state is still tested once before the timeout.
        if (milliseconds == INFINITE)
            WaitHub::Changed().wait(lock);
        else if (WaitHub::Changed().wait_until(lock, deadline) == std::cv_status::timeout)
            return WAIT_TIMEOUT;
    }
}

bool ResolveWaitHandles(DWORD count, const HANDLE* handles,
                        std::vector<std::shared_ptr<WaitableObject>>& objects)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    for (DWORD i = 0; i < count; ++i) {
        for (DWORD k = 0; k < i; ++k) {
            // Compares handle values, so two different handles of one object pass.
            if (handles[k] == handles[i]) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return false;
            }
        }
        auto object = LookupHandleAs<WaitableObject>(handles[i]);
        if (!object) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        // Order is kept, so an index in `objects` is also the caller's index. After a failure the
        // list may be partly filled.
        objects.push_back(std::move(object));
    }
    return true;
}

} // namespace WinPort
