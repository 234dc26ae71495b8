// NyxComponent: the installed application interface and the message-box handlers.
#include "NyxComponent.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace NyxComponent {

namespace {

// A plain pointer that is handed over but not owned: nothing here deletes the old or the new
// object. It stays null until SetAppInterface is called.
std::atomic<INyxarCmn_App*> appInterface{nullptr};

struct Handlers {
    std::mutex mutex;
    MessageMgr::ErrorHandler error;               // guarded by mutex
    MessageMgr::ConfirmationHandler confirmation; // guarded by mutex
};

// Built on the first call, so a handler can be installed even while other globals are still being
// constructed.
Handlers& Installed()
{
    static Handlers handlers;
    return handlers;
}

} // namespace

INyxarCmn_App* GetAppInterface()
{
    // Pairs with the release store below: a thread that sees the pointer also sees what the
    // installing thread wrote before storing it.
    return appInterface.load(std::memory_order_acquire);
}

void SetAppInterface(INyxarCmn_App* app)
{
    appInterface.store(app, std::memory_order_release);
}

void MessageMgr::ShowError(NyxStringViewT<wchar_t> text)
{
    ErrorHandler handler;
    {
        // Only the copy is made under the lock. The handler runs after it is released, so it may
        // itself install a handler or show another message without deadlocking.
        std::lock_guard lock(Installed().mutex);
        handler = Installed().error;
    }
    NyxStringT<wchar_t> message(text);
    if (handler) {
        handler(message);
        return;
    }
    // Without a handler the text goes to stderr, as UTF-8.
    std::string utf8 = NyxPlatform::WideToUtf8(message.View());
    std::fprintf(stderr, "Error: %s\n", utf8.c_str());
}

int MessageMgr::ShowConfirmation(unsigned int style, NyxStringViewT<wchar_t> text)
{
    ConfirmationHandler handler;
    {
        std::lock_guard lock(Installed().mutex);
        handler = Installed().confirmation;
    }
    // With no handler to ask, the answer is AnswerNo, so nothing gets confirmed by default.
    return handler ? handler(style, NyxStringT<wchar_t>(text)) : AnswerNo;
}

void MessageMgr::SetErrorHandler(ErrorHandler handler)
{
    // An empty handler brings back the stderr output.
    std::lock_guard lock(Installed().mutex);
    Installed().error = std::move(handler);
}

void MessageMgr::SetConfirmationHandler(ConfirmationHandler handler)
{
    std::lock_guard lock(Installed().mutex);
    Installed().confirmation = std::move(handler);
}

} // namespace NyxComponent
