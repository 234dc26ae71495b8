// NyxUtils::NyxThread over std::thread, and NyxUtils::StickyEvent.
#include "NyxThread.h"

#include "HostPlatform.h"

#include <chrono>
#include <memory>
#include <thread>

namespace NyxUtils {

namespace {

// What the thread and its handle share; it lives as long as either of them.
struct ThreadState {
    std::mutex mutex;
    // Notified after started and after ended is set; IsScheduledOrRunning waits on it for started.
    std::condition_variable changed;
    bool started = false;  // guarded by mutex
    bool ended = false;    // guarded by mutex
    uint32_t exitCode = 0; // guarded by mutex; set before `ended`
};

} // namespace

// What a Handle points to. The running thread holds only the shared state and never the Record, so
// CloseHandle may delete this while the body still runs.
struct NyxThread::Record {
    std::shared_ptr<ThreadState> state;
    std::thread thread;
};

// The caller owns the returned handle and gives it up through CloseHandle, or Join with
// closeHandle. The first two parameters are ignored. The argument is handed on as a bare pointer,
// so what it points to must last as long as body uses it.
NyxThread::Handle NyxThread::CreateImpl(const char*, int, const char* name, Body body, void* argument)
{
    auto record = std::make_unique<Record>();
    record->state = std::make_shared<ThreadState>();
    // Copied because the caller's buffer may be gone by the time the new thread reads it.
    std::string threadName = name ? name : "";
    try {
        record->thread = std::thread([state = record->state, body = std::move(body), argument, threadName] {
            NyxHostPlatform::SetCurrentThreadName(threadName.c_str());
            {
                std::lock_guard lock(state->mutex);
                state->started = true;
            }
            state->changed.notify_all();
            // Runs without the lock, so queries on the handle don't block meanwhile. An exception
            // must not leave body: the catch below covers only starting the thread, and
            // std::terminate would follow.
            uint32_t code = body ? body(argument) : 0;
            {
                std::lock_guard lock(state->mutex);
                state->exitCode = code;
                state->ended = true;
            }
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        return nullptr; // no thread could be started
    }
    return record.release();
}

// Waits for the thread to start, not to end. If the time runs out first, the answer is still true,
// as the thread is scheduled and has not ended.
bool NyxThread::IsScheduledOrRunning(Handle& handle, uint32_t milliseconds)
{
    if (!handle)
        return false;
    ThreadState& state = *handle->state;
    std::unique_lock lock(state.mutex);
    state.changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return state.started; });
    return !state.ended;
}

void NyxThread::Join(Handle& handle, bool closeHandle)
{
    if (!handle)
        return;
    // A second Join finds the thread no longer joinable and skips this. A thread joining itself is
    // skipped too, since it would wait for its own end.
    if (handle->thread.joinable() && handle->thread.get_id() != std::this_thread::get_id())
        handle->thread.join();
    if (closeHandle)
        CloseHandle(handle);
}

void NyxThread::CloseHandle(Handle& handle)
{
    if (!handle)
        return;
    // Destroying a std::thread that is still joinable calls std::terminate, so this must come
    // before the delete.
    if (handle->thread.joinable())
        handle->thread.detach(); // it finishes on its own and frees the shared state
    delete handle;
    handle = nullptr;
}

// Returns false for a null handle or a thread that has not ended, and then leaves exitCode
// untouched.
bool NyxThread::GetExitCode(Handle handle, uint32_t& exitCode)
{
    if (!handle)
        return false;
    std::lock_guard lock(handle->state->mutex);
    if (!handle->state->ended)
        return false;
    exitCode = handle->state->exitCode;
    return true;
}

StickyEvent::StickyEvent(bool signalled, bool autoReset) : signalled(signalled), autoReset(autoReset) {}

StickyEvent::~StickyEvent() = default;

void StickyEvent::set()
{
    {
        std::lock_guard lock(mutex);
        signalled = true;
    }
    // With autoReset the first waiter through clears the signal, so waking more would be useless;
    // otherwise all of them may pass.
    if (autoReset)
        changed.notify_one();
    else
        changed.notify_all();
}

void StickyEvent::reset()
{
    std::lock_guard lock(mutex);
    signalled = false;
}

void StickyEvent::wait()
{
    std::unique_lock lock(mutex);
    // The condition is checked before sleeping, so a set() that came earlier is not missed, and
    // spurious wakeups go back to waiting.
    changed.wait(lock, [&] { return signalled; });
    // Cleared under the same lock that saw it, so one signal releases one waiter; several set()
    // calls before a wait count as one.
    if (autoReset)
        signalled = false;
}

bool StickyEvent::wait_for(uint32_t milliseconds)
{
    std::unique_lock lock(mutex);
    // Zero milliseconds makes this a poll. A timeout returns false and changes nothing.
    if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return signalled; }))
        return false;
    if (autoReset)
        signalled = false;
    return true;
}

// Only looks: unlike a wait, it does not use up the signal of an autoReset event.
bool StickyEvent::is_set() const
{
    std::lock_guard lock(mutex);
    return signalled;
}

} // namespace NyxUtils
