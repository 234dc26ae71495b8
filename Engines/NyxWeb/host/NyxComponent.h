#pragma once
// NyxComponent: the host application's interface and its message boxes.
//
// Choices made here:
// - INyxarCmn_App is implemented by the host; GetUserAgent gives the User-Agent the library sends.
//   The host installs its object with SetAppInterface (null removes it) and keeps it alive while
//   installed; GetAppInterface gives null until then.
// - MessageMgr shows its messages through handlers a host installs (null restores the default):
//   errors go to standard error, confirmations are answered IDNO (7), so that nothing blocks on a
//   machine without a user. ShowConfirmation gives the handler's answer (IDYES 6 means yes).
// - Handlers and the interface may be installed and used from any thread; a handler runs on the
//   thread that shows the message.
#include "NyxString.h"

#include <functional>

class INyxarCmn_App {
  public:
    virtual ~INyxarCmn_App() = default;
    virtual NyxStringT<wchar_t> GetUserAgent() = 0;
};

namespace NyxComponent {

INyxarCmn_App* GetAppInterface();
void SetAppInterface(INyxarCmn_App* app);

class MessageMgr {
  public:
    enum : int { AnswerYes = 6, AnswerNo = 7 };
    using ErrorHandler = std::function<void(const NyxStringT<wchar_t>& text)>;
    using ConfirmationHandler = std::function<int(unsigned int style, const NyxStringT<wchar_t>& text)>;

    static void ShowError(NyxStringViewT<wchar_t> text);
    static int ShowConfirmation(unsigned int style, NyxStringViewT<wchar_t> text);

    static void SetErrorHandler(ErrorHandler handler);
    static void SetConfirmationHandler(ConfirmationHandler handler);
};

} // namespace NyxComponent
