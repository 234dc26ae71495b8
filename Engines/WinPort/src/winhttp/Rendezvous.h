#pragma once
// The hand-over between a caller's thread, blocked in a synchronous WinHTTP call, and the engine's
// Asio context, which carries the operation out. The context has no thread of its own: a waiter
// runs it ("drives" it) while it waits, so that the thread blocked in a receive is the one that
// waits for its socket, parses the data and returns, without a second thread woken in between.
// At most one thread drives at a time, so the context's handlers still run one at a time on one
// thread; the other waiters sleep until their operation completes or the driver leaves, and then
// one of them drives in its turn. Each kind of operation has one slot (WinHTTP allows one of each
// at a time). A waiter returns when its operation completes, when its own time-out passes, or at
// once when the whole exchange is aborted (its handle closed from another thread): it never waits
// for the network to notice.
#include "AsioConfig.h"

#include <windows.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace WinPort::WinHttp {

class Rendezvous {
  public:
    enum class Slot { Connect, Handshake, Read, Write, Close, CloseFrame, Count };
    struct Result {
        DWORD error = ERROR_SUCCESS;
        size_t bytes = 0;
    };

    // `context`: the one whose handlers carry out the operations; it is kept from running out of
    // work (and so from stopping between two operations) until Drain.
    explicit Rendezvous(boost::asio::io_context& context);

    // Claims the slot for a new operation; false while one of its kind is still pending (also one
    // whose waiter has left), or once the exchange is aborted.
    bool Begin(Slot slot);
    // Sets the slot's time-out from now on (milliseconds; 0 waits without limit). The handlers
    // re-arm it as an operation moves from phase to phase.
    void Arm(Slot slot, DWORD timeoutMs);
    // The operation is over; frees the slot. Usually a handler's call; from another thread it is
    // a sending caller's own write that the socket took at once.
    void Complete(Slot slot, DWORD error, size_t bytes = 0);
    // Blocks until the operation completes (its result), the time-out passes (ERROR_WINHTTP_TIMEOUT),
    // the exchange is aborted (the abort's code) or the slot is released (cancelled), running the
    // context meanwhile unless another waiter does. A waiter that leaves early leaves the slot
    // pending until the operation really completes.
    Result Wait(Slot slot);
    // Wakes this slot's waiter with ERROR_WINHTTP_OPERATION_CANCELLED, even one that wakes only
    // after the operation completed; the operation itself goes on and keeps the slot until it
    // completes. A release after the completion changes nothing.
    void Release(Slot slot);
    // Ends every wait, now and later, with `error`. True the first time; later aborts keep the first
    // code.
    bool Abort(DWORD error);
    // Hands `handler` to the context, unless the drain has begun: work posted after the drain would
    // stay in a context that nobody runs again (and keep what it holds alive). Work refused so is
    // moot: every wait ends with the abort's code by then. False when refused.
    template <class Handler> bool Post(Handler&& handler)
    {
        std::lock_guard lock(mutex);
        if (draining)
            return false;
        boost::asio::post(io, std::forward<Handler>(handler));
        return true;
    }
    // After the first Abort: runs the context until it has no work left, every handler of a
    // cancelled operation included, so that nothing of the exchange is left behind (nor keeps the
    // engine alive). On this thread once the driving waiter has left (which the abort makes it do
    // at once); a handler that aborts leaves it to the waiter it runs in, which drains before it
    // returns (the context cannot be run again inside its own run).
    void Drain();
    // The abort's code, or ERROR_SUCCESS while the exchange goes on.
    DWORD AbortError() const;
    bool Pending(Slot slot) const;
    // Whether the calling thread is the one running the context's handlers (the asserts of the
    // functions that only a handler may run).
    bool Driving() const;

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

    // With the mutex held: how the wait for `state` ends, if it ends now.
    bool Ended(State& state, Result& result);
    // With the mutex held, which it lets go meanwhile: runs the context for one handler (or until
    // the slot's time-out passes, or another thread interrupts it).
    void DriveOnce(std::unique_lock<std::mutex>& lock, Slot slot);
    // With the mutex held: the driver returns; another waiter may take over (only woken if one
    // waits), or the drain that a handler left to it is done now.
    void Leave(std::unique_lock<std::mutex>& lock);
    // A change to the driving waiter's slot, or the abort, made from another thread: the driver
    // is woken from the context's wait to look at it.
    bool InterruptsDriver(Slot slot) const { return driving && drivingSlot == slot && !Driving(); }
    void Interrupt();
    void RunToEnd();

    // Called after the mutex is let go, so that the waiter it wakes does not block on it at once.
    // Each slot has its own waiter to wake: a completion wakes no other slot's.
    void Wake(Slot slot);
    void WakeAll();

    boost::asio::io_context& io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    mutable std::mutex mutex;
    std::array<std::condition_variable, static_cast<size_t>(Slot::Count)> wakes;
    std::condition_variable driverLeft; // the drain waits for it
    std::array<State, static_cast<size_t>(Slot::Count)> slots;
    bool aborted = false;
    DWORD abortError = ERROR_SUCCESS;
    bool driving = false;   // a waiter runs the context (for good once the drain has begun)
    Slot drivingSlot = Slot::Count;
    int sleeping = 0;       // waiters (and a drain) that wait for the driver's leave or their result
    bool drainOwed = false; // a handler aborted: the driver drains as it leaves
    bool draining = false;  // the drain has begun: the context takes no more work
};

} // namespace WinPort::WinHttp
