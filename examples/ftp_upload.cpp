// An FTP upload with a log: the transfer runs on a worker thread of its own, its notifications are
// posted to a message-only window this thread pumps, and the session appends its log lines to a
// text this program owns. The password comes from the environment, never from the command line.
//   NYXWEB_FTP_PASSWORD=... ftp_upload HOST PORT USER REMOTE_PATH LOCAL_FILE
#include <NyxWeb.h>

#include <afxwin.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr UINT NotifyMessage = WM_USER + 2;

// Pumps the window's messages until the transfer says it is done.
void WaitForTransfer()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message != NotifyMessage)
            continue;
        if (message.wParam == NU_NOTIFY_PROGRESS)
            std::printf("progress %lld%%\n", static_cast<long long>(message.lParam));
        else if (message.wParam == NU_NOTIFY_TEXT && message.lParam)
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam); // the receiver's to delete
        else if (message.wParam == NU_NOTIFY_DONE)
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    const char* password = std::getenv("NYXWEB_FTP_PASSWORD");
    if (argc != 6 || !password) {
        std::fprintf(stderr,
                     "usage: NYXWEB_FTP_PASSWORD=... ftp_upload HOST PORT USER REMOTE_PATH LOCAL_FILE\n");
        return 2;
    }
    NyxStringT<wchar_t> host(argv[1]), user(argv[3]), secret(password);
    CNUFtpSession* session = FTP_BeginSession(nullptr, nullptr, nullptr, host,
                                              static_cast<unsigned>(std::atoi(argv[2])), user, secret);
    if (!session) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    NyxStringT<wchar_t> log; // must outlive every transfer of the session
    FTP_SetLogString(session, &log);
    CWnd window;
    if (!window.CreateEx(0, nullptr, L"ftp_upload", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr)) {
        FTP_EndSession(session);
        return 1;
    }
    FTP_SetNotifyWindow(session, &window, NotifyMessage);

    FTP_FtpFile(session, NyxStringT<wchar_t>(argv[4]), NyxStringT<wchar_t>(argv[5])); // returns at once
    WaitForTransfer();
    int status = session->m_pRecord ? session->m_pRecord->m_nStatus.load() : 0;
    FTP_SetNotifyWindow(session, nullptr, 0);
    FTP_EndSession(session);

    std::printf("status %d\nlog:\n%s", status, NyxStringT<char>(log).GetString());
    return status == 200 ? 0 : 1;
}
