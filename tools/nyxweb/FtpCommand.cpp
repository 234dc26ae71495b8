// ftp: single files to and from an FTP server, a folder tree up, and the test for a remote folder.
// The password comes from NYXWEB_FTP_PASSWORD or is typed on the terminal, never from the command
// line; transfers show their progress from the library's notifications.
#include "CommandLine.h"
#include "Output.h"
#include "ProgressBar.h"
#include "ToolHost.h"

#include <FtpSession.h>
#include <NUNotify.h>
#include <NyxUrl.h>

#include <afxwin.h>

namespace NyxTool {

namespace {

constexpr UINT NotifyMessage = WM_USER + 44;

struct Target {
    NyxStringT<wchar_t> server, user, password, path;
    unsigned short port = 21;
};

Target ParseTarget(const std::string& text)
{
    SystemIO::URL url(Wide(text));
    if (!url.IsValid() || Utf8(url.GetProtocol()) != "ftp" || url.GetHostName().IsEmpty())
        throw UsageError{"ftp needs an ftp://[USER@]HOST[:PORT]/PATH URL, not '" + text + "'"};
    if (!url.GetPassword().IsEmpty())
        throw UsageError{"no password in the URL: it would be visible to every user of the machine; use "
                         "NYXWEB_FTP_PASSWORD or the prompt"};
    Target target;
    target.server = url.GetHostName();
    target.port = static_cast<unsigned short>(url.GetPortNumber() ? url.GetPortNumber() : 21);
    target.user = url.GetUserNameW();
    target.path = url.GetPath();
    if (!target.user.IsEmpty())
        target.password = Wide(ReadSecret("NYXWEB_FTP_PASSWORD", ("password for " + Utf8(target.user) + ": ").c_str()));
    return target;
}

// Pumps the notification window until the transfer says it is done.
void WaitForTransfer(ProgressBar& bar)
{
    for (;;) {
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) <= 0)
            return;
        if (message.message != NotifyMessage)
            continue;
        if (message.wParam == NU_NOTIFY_PROGRESS)
            bar.Update(static_cast<uint64_t>(message.lParam), 100);
        else if (message.wParam == NU_NOTIFY_TEXT && message.lParam)
            delete reinterpret_cast<NyxStringT<wchar_t>*>(message.lParam);
        else if (message.wParam == NU_NOTIFY_DONE)
            break;
    }
    bar.Finish();
}

int FtpRun(const Arguments& args)
{
    InstallHost();
    const std::string& verb = args.positional[0];
    Target target = ParseTarget(args.positional[1]);
    std::string local = args.positional.size() > 2 ? args.positional[2] : std::string();

    if (verb == "exists") {
        bool exists = FTP_FtpFolderExist(target.server, target.user.IsEmpty() ? nullptr : target.user.GetString(),
                                         target.user.IsEmpty() ? nullptr : target.password.GetString(), target.port,
                                         target.path);
        std::printf("%s %s\n", Utf8(target.path).c_str(), exists ? "exists" : "does not exist");
        return exists ? 0 : 1;
    }
    if (verb != "put" && verb != "get" && verb != "put-folder")
        throw UsageError{"ftp needs put, get, put-folder or exists, not '" + verb + "'"};
    if (local.empty())
        throw UsageError{"ftp " + verb + " needs a local path"};

    CNUFtpSession* session = FTP_BeginSession(nullptr, nullptr, nullptr, target.server, target.port,
                                              target.user.IsEmpty() ? nullptr : target.user.GetString(),
                                              target.user.IsEmpty() ? nullptr : target.password.GetString());
    if (!session)
        throw CommandError{"the FTP session did not start"};
    NyxStringT<wchar_t> log;
    FTP_SetLogString(session, &log);
    CWnd window;
    if (!window.CreateEx(0, nullptr, L"nyxweb", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
        throw CommandError{"cannot make the notification window"};
    FTP_SetNotifyWindow(session, &window, NotifyMessage);

    int status = 0;
    ProgressBar bar("ftp " + verb);
    if (verb == "put-folder") {
        // Each file's own notifications arrive while the folder upload waits for it; only the result
        // matters here.
        status = FTP_FtpFolder(session, target.path, Wide(local));
    } else {
        if (verb == "put")
            FTP_FtpFile(session, target.path, Wide(local));
        else
            FTP_FtpGetFile(session, target.path, Wide(local));
        WaitForTransfer(bar);
        status = session->m_pRecord ? session->m_pRecord->m_nStatus.load() : 0;
    }
    FTP_SetNotifyWindow(session, nullptr, 0);
    FTP_EndSession(session);

    if (args.Has("--log"))
        std::fputs(Utf8(log).c_str(), stdout);
    if (status == 200)
        return 0;
    std::fprintf(stderr, "nyxweb: ftp %s failed (status %d)\n", verb.c_str(), status);
    return 1;
}

} // namespace

std::vector<Command> FtpCommands()
{
    return {
        {"ftp", "FTP transfers",
         "nyxweb ftp put|get|put-folder|exists ftp://[USER@]HOST[:PORT]/PATH [LOCAL] [--log]\n"
         "  put sends LOCAL to PATH, get fetches PATH into LOCAL, put-folder sends the tree LOCAL below\n"
         "  PATH, exists tells whether the folder PATH is there. The password comes from\n"
         "  NYXWEB_FTP_PASSWORD or is asked for; --log prints the session's log lines.",
         {{"--log", false, ""}, {"--help", false, "-h"}}, 2, 3, &FtpRun},
    };
}

} // namespace NyxTool
