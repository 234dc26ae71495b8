// A network-update download with a console interface: the file is fetched only when the server's
// copy is newer than the local one (If-Modified-Since), the old file is kept as a backup until the
// new one is complete, and the host's thread sits in the interface's modal loop while the download
// runs on a worker, showing what the download posts to its window.
//   nu_update URL FILE
#include <NyxWeb.h>

#include <afxwin.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr UINT NotifyMessage = WM_USER + 1;
constexpr UINT WakeMessage = WM_USER + 2;

// The modal loop pumps a message-only window that the download's notifications are posted to;
// Done arrives on the download's worker thread and ends the loop.
class ConsoleInterface : public CNUBaseInterface {
  public:
    int OpenInterface(CWnd*, const wchar_t*, int, unsigned int) override
    {
        return window.CreateEx(0, nullptr, L"nu_update", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
    }

    int Init(CNUGet* record, NyxStringT<wchar_t>&, NyxStringT<wchar_t>&) override
    {
        record->m_pNotifyWnd = &window;
        record->m_nNotifyMessage = NotifyMessage;
        done = false;
        return TRUE;
    }

    int StartModalLoop() override
    {
        for (;;) {
            // Read before pumping: whatever the download posted before Done is shown too.
            bool finished = done;
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == NotifyMessage)
                    UpdateInterface(message.message, message.wParam, message.lParam);
            }
            if (finished)
                return TRUE;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
        }
    }

    void UpdateInterface(unsigned long, unsigned long long wParam, long long lParam) override
    {
        if (wParam == NU_NOTIFY_PROGRESS) {
            std::printf("progress %lld%%\n", lParam);
        } else if (wParam == NU_NOTIFY_TEXT && lParam) {
            // Each text is made for its message; the receiver deletes it.
            auto* text = reinterpret_cast<NyxStringT<wchar_t>*>(lParam);
            std::fprintf(stderr, "status: %s\n", NyxStringT<char>(*text).GetString());
            delete text;
        }
    }

    void Done(void*, int status) override
    {
        result = status;
        done = true;
        window.PostMessage(WakeMessage); // ends the modal loop's wait at once
    }

    int Result() const { return result; }

  private:
    CWnd window;
    std::atomic<bool> done{false};
    std::atomic<int> result{0};
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: nu_update URL FILE\n");
        return 2;
    }
    ConsoleInterface face;
    NU_SESSIONINFO info{&face, nullptr, nullptr, 0, 0};
    CNUSession* session = NU_BeginSessionEx(&info);
    if (!session || !session->m_pRecord) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    // Twice: the second download finds the local file current and the server answers 304.
    int first = NU_GetURLEx(session, NyxStringT<wchar_t>(argv[1]), NyxStringT<wchar_t>(argv[2]));
    std::printf("first download: status %d\n", first);
    int second = NU_GetURLEx(session, NyxStringT<wchar_t>(argv[1]), NyxStringT<wchar_t>(argv[2]));
    std::printf("second download: status %d\n", second);
    NU_EndSessionEx(session);
    return first == 200 && second == 304 ? 0 : 1;
}
