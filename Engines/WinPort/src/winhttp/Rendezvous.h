#pragma once
// The hand-over between a caller's thread, blocked in a synchronous WinHTTP call, and WinPort's I/O
// thread, which carries the operation out. Each kind of operation has one slot (WinHTTP allows one
// of each at a time). A waiter returns when its operation completes, when its own time-out passes,
// or at once when the whole exchange is aborted (its handle closed from another thread): it never
// waits for the network to notice.
#include <windows.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace WinPort::WinHttp {

class Rendezvous {
  public:
    enum class Slot { Connect, Handshake, Read, Write, Close, Count };
    struct Result {
        DWORD error = ERROR_SUCCESS;
        size_t bytes = 0;
    };

    // Claims the slot for a new operation; false while one of its kind is still pending (also one
    // whose waiter has left), or once the exchange is aborted.
    bool Begin(Slot slot);
    // Sets the slot's time-out from now on (milliseconds; 0 waits without limit). The I/O thread
    // re-arms it as an operation moves from phase to phase.
    void Arm(Slot slot, DWORD timeoutMs);
    // I/O thread: the operation is over; frees the slot.
    void Complete(Slot slot, DWORD error, size_t bytes = 0);
    // Blocks until the operation completes (its result), the time-out passes (ERROR_WINHTTP_TIMEOUT),
    // the exchange is aborted (the abort's code) or the slot is released (cancelled). A waiter that
    // leaves early leaves the slot pending until the operation really completes.
    Result Wait(Slot slot);
    // Wakes this slot's waiter with ERROR_WINHTTP_OPERATION_CANCELLED, even one that wakes only
    // after the operation completed; the operation itself goes on and keeps the slot until it
    // completes. A release after the completion changes nothing.
    void Release(Slot slot);
    // Ends every wait, now and later, with `error`. True the first time; later aborts keep the first
    // code.
    bool Abort(DWORD error);
    // The abort's code, or ERROR_SUCCESS while the exchange goes on.
    DWORD AbortError() const;
    bool Pending(Slot slot) const;

  private:
    using Clock = std::chrono::steady_clock;
    struct State {
        bool pending = false;
        bool done = false;
        bool released = false;
        bool abandoned = false;
        Clock::time_point deadline = Clock::time_point::max();
        Result result;
    };
    State& At(Slot slot) { return slots[static_cast<size_t>(slot)]; }
    const State& At(Slot slot) const { return slots[static_cast<size_t>(slot)]; }

    // Called after the mutex is let go, so that the waiter it wakes does not block on it at once.
    // Each slot has its own waiter to wake: a completion wakes no other slot's.
    void Wake(Slot slot);

    mutable std::mutex mutex;
    std::array<std::condition_variable, static_cast<size_t>(Slot::Count)> wakes;
    std::array<State, static_cast<size_t>(Slot::Count)> slots;
    bool aborted = false;
    DWORD abortError = ERROR_SUCCESS;
};

} // namespace WinPort::WinHttp
