// update: a network-update download into a local file, with the library's backup and conditional
// rules, shown through a host interface whose modal loop draws the progress and status texts.
#include "CommandLine.h"
#include "Output.h"
#include "ProgressBar.h"
#include "Terminal.h"
#include "ToolHost.h"
#include "TrustStore.h"

#include <NUBaseInterface.h>
#include <NUGet.h>
#include <NUNotify.h>
#include <NUSession.h>
#include <NUTargetFile.h>

#include <atomic>
#include <csignal>
#include <filesystem>

namespace NyxTool {

namespace {

constexpr UINT NotifyMessage = WM_USER + 42;
constexpr UINT WakeMessage = WM_USER + 43;

volatile std::sig_atomic_t cancelRequested = 0;

void OnInterrupt(int)
{
    cancelRequested = 1;
}

// The tool's face for one download: a message-only window receives the notifications, and the
// modal loop pumps it until the worker says Done. Ctrl-C sets the record's cancel flag.
class TerminalInterface : public CNUBaseInterface {
  public:
    explicit TerminalInterface(const std::string& question) : question(Wide(question)) {}

    int OpenInterface(CWnd*, const wchar_t*, int, unsigned int) override { return TRUE; }

    int Init(CNUGet* download, NyxStringT<wchar_t>&, NyxStringT<wchar_t>&) override
    {
        record = download;
        if (!window.m_hWnd && !window.CreateEx(0, nullptr, L"nyxweb", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr))
            return FALSE;
        record->m_pNotifyWnd = &window;
        record->m_nNotifyMessage = NotifyMessage;
        record->m_pszQuestion = question.IsEmpty() ? nullptr : question.GetString();
        done = false;
        return TRUE;
    }

    int StartModalLoop() override
    {
        while (!done) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == NotifyMessage)
                    UpdateInterface(message.message, message.wParam, message.lParam);
            }
            if (cancelRequested && record)
                record->m_bCancel = 1;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        }
        bar.Finish();
        return TRUE;
    }

    void UpdateInterface(unsigned long, unsigned long long wParam, long long lParam) override
    {
        if (wParam == NU_NOTIFY_PROGRESS) {
            bar.UpdatePercent(static_cast<int>(lParam));
        } else if (wParam == NU_NOTIFY_TEXT && lParam) {
            auto* text = reinterpret_cast<NyxStringT<wchar_t>*>(lParam);
            if (verbose)
                std::fprintf(stderr, "nyxweb: %s\n", Utf8(*text).c_str());
            delete text;
        }
    }

    void Done(void*, int finalStatus) override
    {
        status = finalStatus;
        done = true;
        window.PostMessage(WakeMessage);
    }

    int Status() const { return status; }
    bool verbose = false;

  private:
    NyxStringT<wchar_t> question;
    CNUGet* record = nullptr;
    CWnd window;
    ProgressBar bar{"update", false};
    std::atomic<bool> done{false};
    std::atomic<int> status{0};
};

std::string Describe(int status)
{
    switch (status) {
    case 200:
        return "downloaded";
    case 304:
        return "already up to date (304)";
    case 0:
        return "nothing was stored";
    case 401:
        return "the server could not be reached or refused access (401)";
    case 12017:
        return "cancelled";
    default:
        return "the server answered " + std::to_string(status);
    }
}

// 401 stands for every failure to reach or to be let in, so it has no class of its own.
ExitCode UpdateExitCode(int status)
{
    if (status == 200 || status == 304)
        return ExitCode::Ok;
    if (status == 12017)
        return ExitCode::Canceled;
    if (status >= 400 && status != 401)
        return ExitCode::HttpError;
    return ExitCode::Failed;
}

int Update(const Arguments& args)
{
    InstallHost();
    UseTrustStore(args);
    std::string url = args.positional[0];
    if (args.Has("--user")) {
#ifdef _WIN32
        // The platform's error dialog asks the user itself and takes no handler of ours: the
        // credentials go into the URL, whose user name and password the download hands to WinINet.
        url = WithCredentials(url, args.Get("--user"));
#else
        AnswerChallengesAs(args.Get("--user"));
#endif
    }
    std::filesystem::path file = args.positional[1];

    TerminalInterface face(args.Get("--ask"));
    face.verbose = args.Has("--verbose");
    NU_SESSIONINFO info{&face, nullptr, nullptr, 0, 0};
    CNUSession* session = NU_BeginSessionEx(&info);
    if (!session)
        throw CommandError{"the download session did not start"};

    CatchInterrupt(&OnInterrupt);

    int status = NU_GetURLEx(session, Wide(url), Wide(file.string()));
    const wchar_t* redirect = NU_GetRedirectURL(session);
    std::string redirected = redirect && *redirect ? Utf8(NyxStringT<wchar_t>(redirect)) : std::string();
    NU_EndSessionEx(session);

    std::printf("status %d: %s\n", status, Describe(status).c_str());
    if (!redirected.empty())
        std::printf("redirected to %s\n", redirected.c_str());
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec))
        std::printf("file %s: %ju bytes\n", file.string().c_str(),
                    static_cast<uintmax_t>(std::filesystem::file_size(file, ec)));
    else
        std::printf("file %s: absent\n", file.string().c_str());
    // The library's own rule, so that the line names the file the library keeps or leaves alone.
    const std::string backup = Utf8(NyxWeb::NU::BackupName(Wide(file.string())));
    if (std::filesystem::exists(backup, ec))
        std::printf("backup %s kept\n", backup.c_str());
    return static_cast<int>(UpdateExitCode(status));
}

} // namespace

std::vector<Command> UpdateCommands()
{
    std::vector<OptionSpec> options = {
        {"--ask", "QUESTION", "",
         "put this yes/no question before a conditional download (No when standard "
         "input is no terminal)"},
        {"--user", "NAME", "-u",
         "answer a 401 as NAME; the password comes from NYXWEB_PASSWORD or the terminal"},
        {"--verbose", "", "-v", "print the status texts"},
    };
    for (auto& option : TrustOptions())
        options.push_back(option);
    options.push_back(HelpOption());
    return {
        {"update", "a network-update download into a file", "URL FILE [options]",
         "  Fetches URL into FILE only when the server's copy is newer (If-Modified-Since), keeping the\n"
         "  old file as a .BAK backup until the new one is complete; Ctrl-C cancels. Status 200 and 304\n"
         "  exit 0, another HTTP error status 22, a cancel 130, anything else 1.",
         options, 2, 2, &Update},
    };
}

} // namespace NyxTool
