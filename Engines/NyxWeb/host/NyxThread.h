#pragma once
// Host threads and events: NyxUtils::NyxThread and NyxUtils::StickyEvent.
//
// Choices made here:
// - A thread handle is an opaque pointer, null when there is none. It stays valid until CloseHandle,
//   which may come before the thread ends (the thread then finishes on its own).
// - CreateImpl names the thread after `name` (cut to the 15 characters the system keeps); `file` and
//   `line` say where it was started, for diagnostics. It gives null when no thread can be started.
// - IsScheduledOrRunning(handle, ms) is true while the thread has not ended. It waits at most `ms`
//   for a thread that has been created but not yet scheduled to start running, so that the answer
//   is about a running thread; it never waits for a running thread to end.
// - Join(handle, closeHandle) returns once the thread has ended (at once for a null handle, and
//   without waiting when called from the thread itself); with `closeHandle` it also releases it.
// - StickyEvent(signalled, autoReset): the first flag is the initial state. A manual-reset event
//   (autoReset false) stays signalled from set() until reset(); an auto-reset one is cleared by the
//   wait that it releases.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace NyxUtils {

class NyxThread {
  public:
    struct Record;
    using Handle = Record*;
    using Body = std::function<uint32_t(void*)>;

    static Handle CreateImpl(const char* file, int line, const char* name, Body body, void* argument);
    static bool IsScheduledOrRunning(Handle& handle, uint32_t milliseconds);
    static void Join(Handle& handle, bool closeHandle);
    static void CloseHandle(Handle& handle);
    // The body's result once the thread has ended; false while it runs or for a null handle.
    static bool GetExitCode(Handle handle, uint32_t& exitCode);
};

class StickyEvent {
  public:
    StickyEvent(bool signalled, bool autoReset);
    StickyEvent(const StickyEvent&) = delete;
    StickyEvent& operator=(const StickyEvent&) = delete;
    virtual ~StickyEvent();

    void set();
    void reset();
    void wait();
    // False when the time-out passed without the event being signalled.
    bool wait_for(uint32_t milliseconds);
    bool is_set() const;

  private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool signalled; // guarded by mutex
    const bool autoReset;
};

} // namespace NyxUtils
