#pragma once
// A message-only window that collects the transfer notifications posted to it, for tests on the
// thread that made it. NU_NOTIFY_TEXT strings are taken over and deleted, as a host would.
#include "NUNotify.h"

#include <afxwin.h>

#include <NyxString.h>

#include <string>
#include <vector>

namespace NyxTest {

struct Notification {
    WPARAM code;
    LPARAM value;      // the percentage of NU_NOTIFY_PROGRESS
    std::wstring text; // the text of NU_NOTIFY_TEXT
};

class NotificationWindow {
  public:
    static constexpr UINT Message = WM_APP + 24;

    NotificationWindow() { window.CreateEx(0, nullptr, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
    ~NotificationWindow() { Take(); }

    CWnd* Window() { return &window; }

    // Every notification queued so far, in order.
    std::vector<Notification> Take()
    {
        std::vector<Notification> taken;
        MSG msg;
        while (PeekMessageW(&msg, window.m_hWnd, Message, Message, PM_REMOVE)) {
            Notification n{msg.wParam, msg.lParam, {}};
            if (msg.wParam == NU_NOTIFY_TEXT) {
                auto* text = reinterpret_cast<NyxStringT<wchar_t>*>(msg.lParam);
                n.text = text->Std();
                delete text;
                n.value = 0;
            }
            taken.push_back(std::move(n));
        }
        return taken;
    }

    static std::vector<LPARAM> Progress(const std::vector<Notification>& all)
    {
        std::vector<LPARAM> values;
        for (const Notification& n : all)
            if (n.code == NU_NOTIFY_PROGRESS)
                values.push_back(n.value);
        return values;
    }

    static std::vector<std::wstring> Texts(const std::vector<Notification>& all)
    {
        std::vector<std::wstring> texts;
        for (const Notification& n : all)
            if (n.code == NU_NOTIFY_TEXT)
                texts.push_back(n.text);
        return texts;
    }

  private:
    CWnd window;
};

} // namespace NyxTest
