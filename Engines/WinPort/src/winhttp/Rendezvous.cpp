#include "Rendezvous.h"

#include <winhttp.h>

namespace WinPort::WinHttp {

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
    {
        std::lock_guard lock(mutex);
        At(slot).deadline =
            timeoutMs == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    Wake(slot);
}

void Rendezvous::Complete(Slot slot, DWORD error, size_t bytes)
{
    {
        std::lock_guard lock(mutex);
        State& state = At(slot);
        if (state.abandoned) {
            state.pending = false;
            return;
        }
        state.done = true;
        state.result = {error, bytes};
    }
    Wake(slot);
}

Rendezvous::Result Rendezvous::Wait(Slot slot)
{
    std::unique_lock lock(mutex);
    State& state = At(slot);
    for (;;) {
        // A release comes before the completion it is set against (Release ignores a finished
        // operation), so it wins even when the waiter wakes only after the operation completed.
        if (state.done) {
            state.pending = false;
            state.done = false;
            if (state.released)
                return {static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED), 0};
            return state.result;
        }
        DWORD early = aborted                          ? abortError
                      : state.released                 ? static_cast<DWORD>(ERROR_WINHTTP_OPERATION_CANCELLED)
                      : Clock::now() >= state.deadline ? static_cast<DWORD>(ERROR_WINHTTP_TIMEOUT)
                                                       : ERROR_SUCCESS;
        if (early != ERROR_SUCCESS) {
            state.abandoned = true;
            return {early, 0};
        }
        std::condition_variable& changed = wakes[static_cast<size_t>(slot)];
        if (state.deadline == Clock::time_point::max())
            changed.wait(lock);
        else
            changed.wait_until(lock, state.deadline);
    }
}

void Rendezvous::Release(Slot slot)
{
    {
        std::lock_guard lock(mutex);
        State& state = At(slot);
        if (!state.pending || state.done)
            return;
        state.released = true;
    }
    Wake(slot);
}

bool Rendezvous::Abort(DWORD error)
{
    {
        std::lock_guard lock(mutex);
        if (aborted)
            return false;
        aborted = true;
        abortError = error;
    }
    for (std::condition_variable& changed : wakes)
        changed.notify_all();
    return true;
}

DWORD Rendezvous::AbortError() const
{
    std::lock_guard lock(mutex);
    return aborted ? abortError : ERROR_SUCCESS;
}

void Rendezvous::Wake(Slot slot)
{
    wakes[static_cast<size_t>(slot)].notify_all();
}

bool Rendezvous::Pending(Slot slot) const
{
    std::lock_guard lock(mutex);
    return At(slot).pending;
}

} // namespace WinPort::WinHttp
