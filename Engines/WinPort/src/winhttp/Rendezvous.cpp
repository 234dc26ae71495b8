#include "Rendezvous.h"

#include <winhttp.h>

#include <cassert>

namespace WinPort::WinHttp {

Rendezvous::Rendezvous(boost::asio::io_context& context)
    : io(context), work(boost::asio::make_work_guard(context))
{
}

bool Rendezvous::Begin(Slot slot)
{
    std::lock_guard lock(mutex);
    State& state = At(slot);
    if (aborted || state.pending)
        return false;
    state = State{};
    state.pending = true;
    return true;
}

void Rendezvous::Arm(Slot slot, DWORD timeoutMs)
{
    bool interrupt;
    {
        std::lock_guard lock(mutex);
        At(slot).deadline =
            timeoutMs == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
        interrupt = InterruptsDriver(slot);
    }
    Wake(slot);
    if (interrupt)
        Interrupt();
}

void Rendezvous::Complete(Slot slot, DWORD error, size_t bytes)
{
    bool interrupt;
    {
        std::lock_guard lock(mutex);
        State& state = At(slot);
        if (state.abandoned) {
            state.pending = false;
            return;
        }
        state.done = true;
        state.result = {error, bytes};
        interrupt = InterruptsDriver(slot);
    }
    Wake(slot);
    if (interrupt)
        Interrupt();
}

Rendezvous::Result Rendezvous::Wait(Slot slot)
{
    std::unique_lock lock(mutex);
    State& state = At(slot);
    bool drove = false;
    for (;;) {
        Result result;
        if (Ended(state, result)) {
            if (drove)
                Leave(lock);
            return result;
        }
        // The driver gives the context up only between two handlers, with the mutex held: a waiter
        // never finds it undriven while another one goes on driving.
        if (!driving) {
            drove = true;
            DriveOnce(lock, slot);
            continue;
        }
        ++sleeping;
        std::condition_variable& changed = wakes[static_cast<size_t>(slot)];
        if (state.deadline == Clock::time_point::max())
            changed.wait(lock);
        else
            changed.wait_until(lock, state.deadline);
        --sleeping;
    }
}

bool Rendezvous::Ended(State& state, Result& result)
{
    // A release comes before the completion it is set against (Release ignores a finished
    // operation), so it wins even when the waiter wakes only after the operation completed.
    if (state.done) {
        state.pending = false;
        state.done = false;
        result = state.released ? Result{static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED), 0} : state.result;
        return true;
    }
    DWORD early = aborted                          ? abortError
                  : state.released                 ? static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED)
                  : Clock::now() >= state.deadline ? static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT)
                                                   : ERROR_SUCCESS;
    if (early == ERROR_SUCCESS)
        return false;
    state.abandoned = true;
    result = {early, 0};
    return true;
}

void Rendezvous::DriveOnce(std::unique_lock<std::mutex>& lock, Slot slot)
{
    assert(!driving && !Driving());
    driving = true;
    drivingSlot = slot;
    Clock::time_point deadline = At(slot).deadline;
    lock.unlock();
    // One handler at a time, so that the slot is looked at again after each (a completion, a
    // re-armed time-out). A handler that does not complete the slot costs a look, not a wake-up.
    if (deadline == Clock::time_point::max())
        io.run_one();
    else
        io.run_one_until(deadline);
    lock.lock();
    driving = false;
    drivingSlot = Slot::Count;
}

void Rendezvous::Leave(std::unique_lock<std::mutex>& lock)
{
    if (drainOwed) {
        drainOwed = false;
        driving = true;
        draining = true;
        lock.unlock();
        RunToEnd();
        lock.lock();
        return;
    }
    if (sleeping == 0)
        return;
    lock.unlock();
    WakeAll();
    lock.lock();
}

void Rendezvous::Release(Slot slot)
{
    bool interrupt;
    {
        std::lock_guard lock(mutex);
        State& state = At(slot);
        if (!state.pending || state.done)
            return;
        state.released = true;
        interrupt = InterruptsDriver(slot);
    }
    Wake(slot);
    if (interrupt)
        Interrupt();
}

bool Rendezvous::Abort(DWORD error)
{
    bool interrupt;
    {
        std::lock_guard lock(mutex);
        if (aborted)
            return false;
        aborted = true;
        abortError = error;
        interrupt = driving && !Driving();
    }
    WakeAll();
    if (interrupt)
        Interrupt();
    return true;
}

void Rendezvous::Drain()
{
    std::unique_lock lock(mutex);
    assert(aborted);
    if (Driving()) {
        drainOwed = true;
        return;
    }
    ++sleeping;
    driverLeft.wait(lock, [this] { return !driving; });
    --sleeping;
    driving = true; // for good: every later wait ends at once with the abort's code
    draining = true;
    lock.unlock();
    RunToEnd();
}

void Rendezvous::RunToEnd()
{
    work.reset();
    io.run();
}

void Rendezvous::Interrupt()
{
    boost::asio::post(io, [] {});
}

DWORD Rendezvous::AbortError() const
{
    std::lock_guard lock(mutex);
    return aborted ? abortError : ERROR_SUCCESS;
}

bool Rendezvous::Driving() const
{
    return io.get_executor().running_in_this_thread();
}

void Rendezvous::Wake(Slot slot)
{
    wakes[static_cast<size_t>(slot)].notify_all();
}

void Rendezvous::WakeAll()
{
    for (std::condition_variable& changed : wakes)
        changed.notify_all();
    driverLeft.notify_all();
}

bool Rendezvous::Pending(Slot slot) const
{
    std::lock_guard lock(mutex);
    return At(slot).pending;
}

} // namespace WinPort::WinHttp
