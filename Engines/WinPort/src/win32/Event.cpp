// Events: manual-reset ones stay signalled until reset; auto-reset ones release one wait each.
#include "ErrnoMapping.h"
#include "KernelObject.h"

using namespace WinPort;

namespace {

// IsSignalled and Consume take no lock themselves, so their caller must hold WaitHub::Mutex(); Set
// takes it and must not be called with it held.
class EventObject : public WaitableObject {
  public:
    EventObject(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
    bool IsSignalled() const override { return signalled; }
    void Consume() override
    {
        // An auto-reset event falls back to unsignalled here, while a manual-reset one keeps its
        // state until ResetEvent.
        if (!manualReset)
            signalled = false;
    }
    void Set(bool state)
    {
        std::lock_guard lock(WaitHub::Mutex());
        signalled = state;
        // Only setting the event can end a wait, so a reset wakes nobody. All waiters are woken,
        // as they share one hub.
        if (state)
            WaitHub::NotifyAll();
    }

  private:
    const bool manualReset;
    bool signalled; // guarded by WaitHub::Mutex()
};

BOOL SetEventState(HANDLE handle, bool state)
{
    const auto event = LookupHandleAs<EventObject>(handle);
    if (!event)
        return Fail(ERROR_INVALID_HANDLE);
    event->Set(state);
    return TRUE;
}

} // namespace

extern "C" HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                                      LPCWSTR name)
{
    // Named events are refused rather than made unnamed, since callers would expect the name to
    // reach the same event.
    if (name) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Callers may test for ERROR_ALREADY_EXISTS after a successful create, so an old error must
    // not linger.
    SetLastError(ERROR_SUCCESS);
    return AddHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

extern "C" BOOL WINAPI SetEvent(HANDLE event)
{
    return SetEventState(event, true);
}

extern "C" BOOL WINAPI ResetEvent(HANDLE event)
{
    return SetEventState(event, false);
}
