#pragma once
// An NU interface without anything visible: StartModalLoop blocks the host's thread until the download
// says it is done (or the host cancels or closes). The event is never reset, so once it has been set
// every later modal loop on the same object returns at once.
#include "NUBaseInterface.h"
#include "NyxWebAPI.h"

namespace NyxUtils {
class StickyEvent;
}

namespace NyxWeb {

// The interface for downloads without a user interface (see above).
class NYXWEB_API CNUBackgroundInterface : public CNUBaseInterface {
  public:
    CNUBackgroundInterface();
    // Copies share the source's event; the event goes when the last object using it goes.
    CNUBackgroundInterface(const CNUBackgroundInterface& other);
    // Takes a share of the source's event, letting go of its own.
    CNUBackgroundInterface& operator=(const CNUBackgroundInterface& other);
    ~CNUBackgroundInterface() override;

    int OpenInterface(CWnd* parent, const wchar_t* text, int value, unsigned int flags) override;
    // Always 1.
    int IsValidInterface() override;
    int StartModalLoop() override;
    int CloseInterface() override;
    // NU_NOTIFY_DONE ends the modal loop; the text of an NU_NOTIFY_TEXT is deleted; the rest is ignored.
    void UpdateInterface(unsigned long message, unsigned long long wParam, long long lParam) override;
    // Ends the modal loop, as Done does; the download itself is not stopped.
    void Cancel() override;
    void Done(void* session, int status) override;

  private:
    NyxUtils::StickyEvent* event;
};

} // namespace NyxWeb
