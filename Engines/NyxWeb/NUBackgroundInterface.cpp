/*
 * Implements an interface with no window: the host's thread blocks in StartModalLoop on an event
 * that Done, CloseInterface, Cancel or a forwarded NU_NOTIFY_DONE sets from elsewhere. Copies
 * share that event through a holder count, so ending one object's loop ends the loop of every
 * copy.
 */
#include "NUBackgroundInterface.h"

#include "NUNotify.h"

#include <NyxString.h>
#include <NyxThread.h>

#include <atomic>

namespace NyxWeb {

namespace {

// Copies of one background interface share its event. The count lives with the event, so the object
// keeps its one field and every holder can let go without knowing the others.
class SharedStickyEvent final : public NyxUtils::StickyEvent {
  public:
    SharedStickyEvent() : StickyEvent(false, false) {}
    std::atomic<int> holders{1};
};

NyxUtils::StickyEvent* Acquire(NyxUtils::StickyEvent* event)
{
    // The cast holds because every event pointer starts in the default constructor as a
    // SharedStickyEvent. Relaxed order suffices, since the caller's source already keeps the event
    // alive.
    static_cast<SharedStickyEvent*>(event)->holders.fetch_add(1, std::memory_order_relaxed);
    return event;
}

void Release(NyxUtils::StickyEvent* event)
{
    auto& shared = static_cast<SharedStickyEvent&>(*event);
    // fetch_sub returns the count before the decrement, so 1 marks the last holder;
    // acquire-release makes the other holders' earlier work visible before the delete.
    if (shared.holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete &shared;
}

} // namespace

CNUBackgroundInterface::CNUBackgroundInterface() : event(new SharedStickyEvent) {}

CNUBackgroundInterface::CNUBackgroundInterface(const CNUBackgroundInterface& other)
    : CNUBaseInterface(other), event(Acquire(other.event))
{
}

CNUBackgroundInterface& CNUBackgroundInterface::operator=(const CNUBackgroundInterface& other)
{
    NyxUtils::StickyEvent* previous = event;
    // The new share is taken before the old one is dropped; in self-assignment the count goes 1,
    // 2, 1 and the event survives.
    event = Acquire(other.event);
    Release(previous);
    return *this;
}

CNUBackgroundInterface::~CNUBackgroundInterface()
{
    Release(event);
}

int CNUBackgroundInterface::OpenInterface(CWnd*, const wchar_t*, int, unsigned int)
{
    return 1;
}

int CNUBackgroundInterface::IsValidInterface()
{
    return 1;
}

int CNUBackgroundInterface::StartModalLoop()
{
    event->wait();
    return 1;
}

int CNUBackgroundInterface::CloseInterface()
{
    event->set();
    return 1;
}

void CNUBackgroundInterface::UpdateInterface(unsigned long, unsigned long long wParam, long long lParam)
{
    // wParam carries the notification code and lParam the heap-allocated text, whose ownership
    // ends here.
    if (wParam == NU_NOTIFY_DONE)
        event->set();
    else if (wParam == NU_NOTIFY_TEXT && lParam != 0)
        delete reinterpret_cast<NyxStringT<wchar_t>*>(static_cast<intptr_t>(lParam));
}

void CNUBackgroundInterface::Cancel()
{
    event->set();
}

void CNUBackgroundInterface::Done(void*, int)
{
    event->set();
}

} // namespace NyxWeb
